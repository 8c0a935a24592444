// Scopes that pin what date tests must not take from the machine: the time
// zone (TZ) and the regional date and time formats.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include "support/datetime.h"

namespace date_test {

// Sets TZ (a POSIX zone text such as "JST-9", so no zone files are needed)
// for the life of the scope.
class TTimeZoneScope {
 public:
  explicit TTimeZoneScope(const char* zone) {
    if (const char* saved = getenv("TZ")) saved_ = saved;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TTimeZoneScope() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TTimeZoneScope(const TTimeZoneScope&) = delete;
  TTimeZoneScope& operator=(const TTimeZoneScope&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Uses the given regional formats (the fixed form by default) for the life
// of the scope.
class TRegionalFormatsScope {
 public:
  explicit TRegionalFormatsScope(const TRegionalFormats& formats = TRegionalFormats()) : saved_(RegionalFormats()) {
    SetRegionalFormats(formats);
  }
  ~TRegionalFormatsScope() { SetRegionalFormats(saved_); }
  TRegionalFormatsScope(const TRegionalFormatsScope&) = delete;
  TRegionalFormatsScope& operator=(const TRegionalFormatsScope&) = delete;

 private:
  TRegionalFormats saved_;
};

// Regional formats with the given strftime patterns and English names.
inline TRegionalFormats Formats(const char* shortDate, const char* longTime) {
  TRegionalFormats formats;
  formats.shortDate = shortDate;
  formats.longTime = longTime;
  return formats;
}

// A date-time from its parts (the test's own values are always valid).
inline double At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
  double date = 0.0;
  double time = 0.0;
  TryEncodeDate(year, month, day, date);
  TryEncodeTime(hour, minute, second, ms, time);
  return date + time;
}

}  // namespace date_test

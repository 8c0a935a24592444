// The Date object: one point in time, held as a UTC date-time (days since
// 1899-12-30, support/datetime.h), with getters and setters by calendar
// component in local time and in UTC, milliseconds since 1970, the text
// forms, and the parse and UTC routines.
//
// Local time is the stored value minus the time-zone offset in force now; the
// same offset serves every date, whatever its own daylight-saving state. The
// value always lies within the years 1 to 9999: whatever would move it out
// of that range counts as an invalid date and leaves it alone.
#pragma once

#include <cstdint>
#include <string>

#include "engine/ecma_type.h"
#include "support/datetime.h"

class TJDateObject : public TJObject {
 public:
  static const TJClassInfo Class;
  // No arguments: the present; one numeric argument: milliseconds since
  // 1970 (UTC); one other argument: parse of it; two or more: UTC of them. A
  // result outside the years 1 to 9999 gives the present instead.
  TJDateObject(TJObjectFactory* factory, const TJValueList* args);

  // The stored UTC date-time, and the local view of it.
  double Value() const noexcept { return value_; }
  double LocalValue() const;
  // The UTC or local value taken apart (all zero for one DecodeDateTime
  // refuses). The last one is kept until the value it came from changes, so
  // a run of getters decodes once.
  const TDateTimeParts& Decoded(bool utc) const;
  // Store a local / UTC date-time. A value outside the years 1 to 9999 is
  // not stored: the object keeps its value and the result is false.
  bool SetFromLocal(double localDateTime);
  bool SetFromUTC(double utcDateTime);

  // The text form of the local value, as toString.
  void ToString(const TJValue* argument, std::string& out) override;

 private:
  static const TJMethodEntry kMethods[];

  // The calendar components the getters and setters work on.
  enum class TComponent : uint8_t { FullYear, Year, Month, Date, Day, Hours, Minutes, Seconds, Milliseconds };
  template <TComponent C, bool Utc>
  void GetComponent(const TJValueList& args, TJValue& result);
  template <TComponent C, bool Utc>
  void SetComponent(const TJValueList& args, TJValue& result);
  void ParseOrUTC(const TJValueList& args, TJValue& result);
  void GetTime(const TJValueList& args, TJValue& result);
  void SetTime(const TJValueList& args, TJValue& result);
  void GetTimezoneOffset(const TJValueList& args, TJValue& result);
  void ToLocalText(const TJValueList& args, TJValue& result);
  void ToUTCText(const TJValueList& args, TJValue& result);

  double value_ = 0.0;
  mutable TDateTimeParts decoded_;
  mutable double decodedFrom_ = 0.0;  // the date-time decoded_ is of
  mutable bool decodedValid_ = false;
};

// Date-times: calendar arithmetic, the clock, milliseconds since 1970, the
// regional text forms and the date reader.
//
// A date-time is a double counting days since 1899-12-30 00:00; its fraction
// is the time of day (0.5 is noon). The count runs on evenly before that day
// too (-0.75 is 1899-12-29 06:00), so adding a time of day to a date is plain
// addition everywhere. Calendar values are those of the Gregorian calendar;
// the valid range is the years 1 to 9999. Every conversion of a date-time to
// whole numbers checks its range first, so no value (NaN, 1e300) is out of
// bounds for these functions.
//
// Nothing here knows a script value; the Date object, the File object and the
// network library share it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr double kUnixEpochDateTime = 25569.0;  // 1970-01-01 00:00
constexpr double kMinDateTime = -693593.0;      // 0001-01-01 00:00
constexpr double kEndDateTime = 2958466.0;      // 10000-01-01 00:00, the first moment past the range

// A date-time taken apart, to the millisecond.
struct TDateTimeParts {
  int32_t year = 0;
  int32_t month = 0;  // 1 to 12
  int32_t day = 0;    // 1 to 31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
  int32_t dayOfWeek = 0;  // 0 Sunday to 6 Saturday
};

// --- Calendar arithmetic.

// Finite and, to the millisecond, within the years 1 to 9999.
bool IsValidDateTime(double dateTime);
// The date at midnight; false for a year outside 1 to 9999, a month outside 1
// to 12 or a day outside its month.
bool TryEncodeDate(int32_t year, int32_t month, int32_t day, double& date);
// The time of day as a fraction; false unless hour < 24, minute < 60,
// second < 60 and millisecond < 1000 (none negative).
bool TryEncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond, double& time);
// Takes a date-time apart to the nearest millisecond. Values a few days past
// either end of the range still decode (year 0 or 10000), so that the local
// view of any valid UTC value can be shown; false for anything further out.
bool DecodeDateTime(double dateTime, TDateTimeParts& parts);

// --- The clock. Each call reads the clock and the time zone afresh (the TZ
// variable is honoured).

// UTC minus local time as a fraction of a day, exact to the minute: the
// offset in force now (-0.375 where local time is 9 hours ahead of UTC).
double TimeZoneOffset();
// The local clock's present date-time, with its milliseconds.
double NowLocal();
// The present UTC date-time: NowLocal() + TimeZoneOffset().
double NowUTC();

// --- Milliseconds since 1970-01-01 00:00.

// Whole seconds since 1970 of the date-time (first reduced to millisecond
// precision; halves of a second go to the even second), times 1000: always a
// multiple of 1000. 0 for a value DecodeDateTime refuses.
double DateTimeToMilliseconds(double dateTime);
// Milliseconds taken to the nearest whole second (halves to even), as a
// date-time reduced to millisecond precision. False when the result lies
// outside the years 1 to 9999 (also for an infinity or NaN).
bool MillisecondsToDateTime(double milliseconds, double& dateTime);

// --- English names, as the date reader and the HTTP date forms use them.

// "Jan" to "Dec" for 1 to 12, "Sun" to "Sat" for 0 to 6.
std::string_view MonthAbbreviation(int32_t month);
std::string_view DayAbbreviation(int32_t dayOfWeek);
// Compared without regard to case first with "Jan" ... "Dec", then with
// "January" ... "December"; the month (1 to 12) of the first equal name, 1
// when none is equal.
int32_t MonthNumber(std::string_view name);

// --- Regional formats.
//
// The short date and long time formats are strftime patterns: %Y (four-digit
// year), %y (two digits), %m / %d / %H / %I / %M / %S (two digits; with the
// flag "-", as in %-d, without a leading zero), %e / %k / %l (no leading
// zero), %b %h %B (month names), %a %A (day names), %p (the AM/PM text), the
// shorthands %D %F %T %R %r, %n %t (a blank) and %%; other conversions are
// left out. Everything else is literal text.
//
// The C and POSIX locales (also C.UTF-8) give the fixed form yyyy/mm/dd for
// dates and hh:nn:ss (24 hours) for times, with English names; any other
// locale gives its own LC_TIME formats (D_FMT and T_FMT) and names.
struct TRegionalFormats {
  TRegionalFormats();  // the fixed form
  std::string shortDate;
  std::string longTime;
  std::array<std::string, 12> monthAbbreviations;
  std::array<std::string, 12> monthNames;
  std::array<std::string, 7> dayAbbreviations;  // Sunday first
  std::array<std::string, 7> dayNames;
  std::string am;
  std::string pm;
};

// The formats of the LC_TIME locale in force now, in the active code page.
TRegionalFormats LocaleRegionalFormats();
// The formats in use: those of the locale at the first use, unless set.
const TRegionalFormats& RegionalFormats();
void SetRegionalFormats(const TRegionalFormats& formats);

// The text form: the date in the short date format, then, unless hours,
// minutes and seconds are all zero, one blank and the time in the long time
// format. Milliseconds are never shown. Empty for a value DecodeDateTime
// refuses.
std::string FormatDateTimeText(double dateTime);

// Reads a date with an optional time in the regional formats: the fields in
// the short date format's order with its separators (a month may be written
// as a name where the format has one), then, after white space, hours and
// minutes with optional seconds in the long time format's layout, optionally
// followed by the AM or PM text. White space between the pieces is free and
// letter case does not matter. A year written with one or two digits is the
// one of the hundred years from 50 before the present year on. False when the
// text has any other shape or names an impossible date or time.
bool TryReadRegionalDateTime(std::string_view text, double& dateTime);
// The same for a time of day alone (the long time format).
bool TryReadRegionalTime(std::string_view text, double& time);

// The date reader of the Date object: a local date-time for any text.
// 1. Blanks (not tabs or line breaks) are trimmed from both ends.
// 2. A text TryReadRegionalDateTime reads gives that date-time.
// 3. Otherwise the text is cut at every run of commas, colons and white space;
//    starting from the present local date and time, piece 3 gives the year,
//    piece 1 the month (MonthNumber), piece 2 the day and pieces 4 to 7 the
//    hour, minute, second and millisecond, taken in that order while pieces
//    exist (so fewer than three pieces take nothing); a piece that is not an
//    integer leaves the present value.
// 4. An impossible date gives the present local date-time; an impossible
//    time gives the date at midnight.
double ParseDateText(std::string_view text);

// Date-times: calendar arithmetic and its range, the clock under a pinned
// time zone, milliseconds since 1970, the regional text forms and the two
// readings of the date reader.
#include "support/datetime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>

#include "tests/support/date_test_scopes.h"

namespace {

using date_test::At;
using date_test::Formats;
using date_test::TRegionalFormatsScope;
using date_test::TTimeZoneScope;

constexpr double kMs = 1.0 / 86400000.0;  // one millisecond as a date-time

// --- Calendar arithmetic

TEST(DateTimeCalendar, DatesEncodeToDayCountsAndDecodeBack) {
  struct Case {
    int year, month, day;
    double serial;
    int dayOfWeek;
  };
  // Day 0 is 1899-12-30, a Saturday, and weekdays count from Sunday as 0. kEndDateTime is the
  // midnight after the last valid day, so that day itself is one less.
  const Case cases[] = {
      {1899, 12, 30, 0, 6},          {1970, 1, 1, 25569, 4},      {2005, 1, 15, 38367, 6},
      {2005, 1, 16, 38368, 0},       {2000, 2, 29, 36585, 2},     {1, 1, 1, kMinDateTime, 1},
      {9999, 12, 31, kEndDateTime - 1, 5},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that the 0 expected for 1899-12-30 was really written.
    double date = -1.0;
    ASSERT_TRUE(TryEncodeDate(c.year, c.month, c.day, date)) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(date, c.serial);
    TDateTimeParts parts;
    ASSERT_TRUE(DecodeDateTime(date, parts));
    EXPECT_EQ(parts.year, c.year);
    EXPECT_EQ(parts.month, c.month);
    EXPECT_EQ(parts.day, c.day);
    EXPECT_EQ(parts.hour, 0);
    EXPECT_EQ(parts.dayOfWeek, c.dayOfWeek) << c.serial;
  }
}

TEST(DateTimeCalendar, ImpossibleDatesAndTimesAreRefused) {
  // 1900 is refused 29 February because a century year is a leap year only when 400 divides it;
  // 2000 passes in the test above.
  const int dates[][3] = {{2005, 2, 29}, {1900, 2, 29}, {2005, 13, 1}, {2005, 0, 1}, {2005, 1, 0},
                          {2005, 4, 31}, {0, 1, 1},     {10000, 1, 1}, {-1, 1, 1},   {65535, 1, 1}};
  for (const auto& d : dates) {
    double date = 7.0;
    EXPECT_FALSE(TryEncodeDate(d[0], d[1], d[2], date)) << d[0] << "-" << d[1] << "-" << d[2];
    // A refused date must leave the caller's variable as it was.
    EXPECT_EQ(date, 7.0);
  }
  // Each row pushes a single field one step past its limit, at the upper or the lower end.
  const int times[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}, {0, 0, 0, -1}};
  for (const auto& t : times) {
    double time = 7.0;
    EXPECT_FALSE(TryEncodeTime(t[0], t[1], t[2], t[3], time)) << t[0] << ":" << t[1] << ":" << t[2] << "." << t[3];
  }
  double time = 0.0;
  ASSERT_TRUE(TryEncodeTime(12, 0, 0, 0, time));
  EXPECT_EQ(time, 0.5);
  ASSERT_TRUE(TryEncodeTime(23, 59, 59, 999, time));
  // The largest time of day is 86399999 of 86400000 milliseconds, so it stays below 1 and never
  // spills into the next day.
  EXPECT_EQ(time, 1.0 - kMs);
}

TEST(DateTimeCalendar, DecodingRoundsToTheMillisecondAndRunsEvenlyBefore1899) {
  TDateTimeParts parts;
  // Before day 0 the fraction still counts forward from midnight.
  ASSERT_TRUE(DecodeDateTime(-0.75, parts));
  // -0.75 is day -1 plus 0.25, hence 06:00 on 29 December. An OLE automation date would read the
  // same number as 18:00 on the 30th, so the two forms must not be mixed for negative values.
  EXPECT_EQ(parts.year, 1899);
  EXPECT_EQ(parts.month, 12);
  EXPECT_EQ(parts.day, 29);
  EXPECT_EQ(parts.hour, 6);
  EXPECT_EQ(parts.dayOfWeek, 5);
  // 0.4 ms before midnight is midnight of the next day.
  ASSERT_TRUE(DecodeDateTime(38368.0 - 0.4 * kMs, parts));
  // 38368 is 2005-01-16, so the rounding has to carry into the date as well as the time.
  EXPECT_EQ(parts.day, 16);
  EXPECT_EQ(parts.hour, 0);
  EXPECT_EQ(parts.millisecond, 0);
  // The sum of day and fraction is not exact in binary; rounding to the millisecond is what brings
  // back precisely 250.
  ASSERT_TRUE(DecodeDateTime(At(2005, 1, 15, 10, 30, 5, 250), parts));
  EXPECT_EQ(parts.hour, 10);
  EXPECT_EQ(parts.minute, 30);
  EXPECT_EQ(parts.second, 5);
  EXPECT_EQ(parts.millisecond, 250);
}

TEST(DateTimeCalendar, ValuesFarOutsideTheRangeAreNotDecoded) {
  TDateTimeParts parts;
  // The local view of a UTC value at either end of the range still decodes.
  ASSERT_TRUE(DecodeDateTime(kMinDateTime - 0.5, parts));
  EXPECT_EQ(parts.year, 0);
  ASSERT_TRUE(DecodeDateTime(kEndDateTime + 0.5, parts));
  EXPECT_EQ(parts.year, 10000);
  // Decoding allows some slack beyond the valid range, half a day at least, but ten days is too
  // much. Infinity and NaN must be refused before any conversion to an integer, and the
  // millisecond conversion answers 0 for all of these.
  for (double far : {1e20, -1e20, kEndDateTime + 10, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(DecodeDateTime(far, parts)) << far;
    EXPECT_EQ(DateTimeToMilliseconds(far), 0.0) << far;
  }
}

TEST(DateTimeCalendar, TheValidRangeIsTheYears1To9999ToTheMillisecond) {
  EXPECT_TRUE(IsValidDateTime(kMinDateTime));
  EXPECT_TRUE(IsValidDateTime(kMinDateTime - 0.4 * kMs));  // rounds to the first millisecond
  EXPECT_FALSE(IsValidDateTime(kMinDateTime - kMs));
  EXPECT_TRUE(IsValidDateTime(kEndDateTime - kMs));
  // The upper end mirrors the lower one: 0.4 ms before the limit rounds up onto it, and the limit
  // is excluded. Near three million days a double moves in steps of about 0.04 ms, so the
  // difference is still visible.
  EXPECT_FALSE(IsValidDateTime(kEndDateTime - 0.4 * kMs));
  EXPECT_FALSE(IsValidDateTime(kEndDateTime));
  EXPECT_FALSE(IsValidDateTime(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(IsValidDateTime(1e300));
}

// --- Milliseconds since 1970

TEST(DateTimeMilliseconds, AreWholeSecondsWithHalvesToEven) {
  struct Case {
    double dateTime;
    double ms;
  };
  // The result counts milliseconds but holds whole seconds: 0.5 s goes to 0, 1.5 s and 2.5 s both
  // go to 2, and 2.501 s goes to 3. Before 1970 the same rule turns -1.5 s into -2 s.
  const Case cases[] = {
      {kUnixEpochDateTime, 0},
      {At(1970, 1, 1, 0, 0, 0, 499), 0},
      {At(1970, 1, 1, 0, 0, 0, 500), 0},
      {At(1970, 1, 1, 0, 0, 1, 500), 2000},
      {At(1970, 1, 1, 0, 0, 2, 500), 2000},
      {At(1970, 1, 1, 0, 0, 2, 501), 3000},
      {At(1969, 12, 31, 23, 59, 59, 500), 0},
      {At(1969, 12, 31, 23, 59, 58, 500), -2000},
      {At(2005, 2, 28), 1109548800000.0},
      {At(2005, 1, 15, 10, 30), 1105785000000.0},
      {kMinDateTime, -62135596800000.0},
  };
  for (const Case& c : cases) EXPECT_EQ(DateTimeToMilliseconds(c.dateTime), c.ms) << c.ms;
}

TEST(DateTimeMilliseconds, ConvertBackToWholeSecondsWithinTheRange) {
  struct Case {
    double ms;
    double dateTime;
  };
  const Case cases[] = {
      {0, kUnixEpochDateTime},
      {1500, At(1970, 1, 1, 0, 0, 2)},
      {2000, At(1970, 1, 1, 0, 0, 2)},
      {2500, At(1970, 1, 1, 0, 0, 2)},
      {-1500, At(1969, 12, 31, 23, 59, 58)},
      {1105785000000.0, At(2005, 1, 15, 10, 30)},
      {-62135596800000.0, kMinDateTime},
      {253402300799000.0, At(9999, 12, 31, 23, 59, 59)},
  };
  for (const Case& c : cases) {
    double dateTime = -1.0;
    ASSERT_TRUE(MillisecondsToDateTime(c.ms, dateTime)) << c.ms;
    // The tolerance is finer than the step between doubles near the years 1 and 9999, so those
    // rows in effect demand the exact value.
    EXPECT_NEAR(dateTime, c.dateTime, 1e-3 * kMs) << c.ms;
    // nearbyint follows the current rounding mode, by default halves to even, so 1500 and 2500
    // both come back as 2000.
    EXPECT_EQ(DateTimeToMilliseconds(dateTime), std::nearbyint(c.ms / 1000) * 1000) << c.ms;
  }
  // The first two values lie one second outside the last and the first accepted row of the table
  // above.
  for (double outside : {253402300800000.0, -62135596801000.0, 1e20, -1e20, std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
    double dateTime = 7.0;
    EXPECT_FALSE(MillisecondsToDateTime(outside, dateTime)) << outside;
    // As with an impossible date, a refusal leaves the output untouched.
    EXPECT_EQ(dateTime, 7.0);
  }
}

// --- The clock

TEST(DateTimeClock, TheOffsetIsThatOfTheZoneInTZExactToTheMinute) {
  struct Case {
    const char* zone;
    double minutes;  // UTC minus local
  };
  // POSIX zone texts count hours west of Greenwich as positive, so "JST-9" is nine hours ahead of
  // UTC, and UTC minus local is -540 minutes. The half and three-quarter hour zones catch an
  // offset cut to whole hours.
  const Case cases[] = {{"UTC0", 0}, {"JST-9", -540}, {"EST5", 300}, {"IST-5:30", -330}, {"NPT-5:45", -345}};
  for (const Case& c : cases) {
    // The scope ends with each pass, so the machine's own zone is back before the next one is set.
    TTimeZoneScope zone(c.zone);
    // The offset is a fraction of a day; 1440 is the number of minutes in one.
    EXPECT_DOUBLE_EQ(TimeZoneOffset() * 1440.0, c.minutes) << c.zone;
    // The local clock is the UTC clock shifted by the offset.
    const double before = static_cast<double>(std::time(nullptr));
    const double utcSeconds = DateTimeToMilliseconds(NowUTC()) / 1000.0;
    const double localSeconds = DateTimeToMilliseconds(NowLocal()) / 1000.0;
    const double after = static_cast<double>(std::time(nullptr));
    // The second of slack is needed because the conversion rounds to whole seconds, while
    // std::time drops the fraction.
    EXPECT_GE(utcSeconds, before - 1) << c.zone;
    EXPECT_LE(utcSeconds, after + 1) << c.zone;
    // The two clocks are read one after the other and may fall on either side of a rounding step,
    // hence a full second of tolerance.
    EXPECT_NEAR(localSeconds + c.minutes * 60, utcSeconds, 1.0) << c.zone;
  }
}

// --- Names

TEST(DateTimeNames, MonthNumberComparesAbbreviationsThenFullNamesIgnoringCase) {
  struct Case {
    const char* name;
    int month;
  };
  // A name that matches neither form gives 1, so a caller cannot tell an unknown month from
  // January. "sept" and "Janu" show that a partial name does not count, "Feb " that blanks are not
  // trimmed.
  const Case cases[] = {{"Jan", 1},   {"jan", 1}, {"DEC", 12},       {"Sep", 9}, {"september", 9},
                        {"May", 5},   {"june", 6}, {"sept", 1},      {"", 1},    {"Janu", 1},
                        {"Feb ", 1},  {"02", 1},  {"February", 2}};
  for (const Case& c : cases) EXPECT_EQ(MonthNumber(c.name), c.month) << "'" << c.name << "'";
  // Months are numbered from 1, weekdays from 0.
  EXPECT_EQ(MonthAbbreviation(11), "Nov");
  EXPECT_EQ(DayAbbreviation(0), "Sun");
  EXPECT_EQ(DayAbbreviation(6), "Sat");
}

// --- Regional text forms

struct FormatCase {
  const char* shortDate;
  const char* longTime;
  double dateTime;
  const char* text;
};

TEST(DateTimeText, FollowsTheRegionalFormats) {
  // The time is left out when hour, minute and second are all zero: 999 ms past midnight still
  // prints the date alone, one second past prints both. %e and %k come out without the padding
  // blank strftime would give, and the E and O modifiers change nothing.
  const FormatCase cases[] = {
      // The fixed form of the C locale.
      {"%Y/%m/%d", "%H:%M:%S", At(2005, 1, 15), "2005/01/15"},
      {"%Y/%m/%d", "%H:%M:%S", At(2005, 1, 15, 10, 30, 5), "2005/01/15 10:30:05"},
      {"%Y/%m/%d", "%H:%M:%S", At(2005, 1, 15, 0, 0, 0, 999), "2005/01/15"},
      {"%Y/%m/%d", "%H:%M:%S", At(2005, 1, 15, 0, 0, 1), "2005/01/15 00:00:01"},
      {"%Y/%m/%d", "%H:%M:%S", At(5, 3, 7, 9, 5, 0), "0005/03/07 09:05:00"},
      // Other layouts.
      {"%d.%m.%Y", "%H:%M:%S", At(2005, 1, 15, 22, 30, 5), "15.01.2005 22:30:05"},
      {"%m/%d/%y", "%I:%M:%S %p", At(2005, 1, 15, 22, 30, 5), "01/15/05 10:30:05 PM"},
      {"%m/%d/%y", "%I:%M:%S %p", At(2005, 1, 15, 0, 30, 0), "01/15/05 12:30:00 AM"},
      {"%e %B %Y", "%k:%M", At(2005, 1, 5, 9, 7), "5 January 2005 9:07"},
      {"%a %-d %b %Y", "%T", At(2005, 1, 15, 22, 30, 5), "Sat 15 Jan 2005 22:30:05"},
      {"%D", "%R", At(2005, 1, 15, 22, 30, 5), "01/15/05 22:30"},
      {"%F", "%r", At(2005, 1, 15, 22, 30, 5), "2005-01-15 10:30:05 PM"},
      {"%Y年%m月%d日", "%H時%M分%S秒", At(2005, 1, 15, 22, 30, 5), "2005年01月15日 22時30分05秒"},
      {"%Ey-%Om-%Od %%", "%OH:%OM:%OS", At(2005, 1, 15, 1, 2, 3), "05-01-15 % 01:02:03"},
  };
  for (const FormatCase& c : cases) {
    TRegionalFormatsScope formats(Formats(c.shortDate, c.longTime));
    EXPECT_EQ(FormatDateTimeText(c.dateTime), c.text) << c.shortDate << " " << c.longTime;
  }
}

TEST(DateTimeText, ReadsBackWhatItWrites) {
  const char* const layouts[][2] = {
      {"%Y/%m/%d", "%H:%M:%S"},       {"%d.%m.%Y", "%H:%M:%S"},     {"%m/%d/%y", "%I:%M:%S %p"},
      {"%a %-d %b %Y", "%T"},         {"%e %B %Y", "%r"},           {"%F", "%p %I:%M:%S"},
      {"%Y年%m月%d日", "%H時%M分%S秒"},
  };
  // The values aim at the weak spots: midnight, which writes no time; noon and 00:59, which a
  // 12-hour clock writes as 12; and 1999 beside 2040, which the two-digit %y must put back into
  // the right centuries.
  const double values[] = {At(2005, 1, 15, 22, 30, 5), At(2005, 1, 15), At(1999, 12, 31, 0, 0, 1),
                           At(2040, 6, 30, 12, 0, 0), At(2001, 11, 1, 0, 59, 0)};
  for (const auto& layout : layouts) {
    TRegionalFormatsScope formats(Formats(layout[0], layout[1]));
    for (double value : values) {
      const std::string text = FormatDateTimeText(value);
      double read = -1.0;
      EXPECT_TRUE(TryReadRegionalDateTime(text, read)) << text;
      EXPECT_NEAR(read, value, 0.5 * kMs) << text;
    }
  }
}

TEST(DateTimeText, ReadsTheRegionalLayoutLeniently) {
  struct Case {
    const char* shortDate;
    const char* longTime;
    const char* text;
    double dateTime;  // -1: not read
  };
  // Leading zeros, seconds and the weekday may be missing, and an AM or PM is understood even
  // under a 24-hour layout: 10 pm becomes 22, 12 AM becomes 0, 12 PM stays 12. Minutes are
  // required, so "10" alone is no time, and 13 PM contradicts itself. The order of the date parts
  // is fixed by the layout.
  const Case cases[] = {
      {"%Y/%m/%d", "%H:%M:%S", "2005/1/5", At(2005, 1, 5)},
      {"%Y/%m/%d", "%H:%M:%S", " 2005 / 01 / 15 ", At(2005, 1, 15)},
      {"%Y/%m/%d", "%H:%M:%S", "2005/01/15 10:30", At(2005, 1, 15, 10, 30)},
      {"%Y/%m/%d", "%H:%M:%S", "2005/01/15 10:30:05 pm", At(2005, 1, 15, 22, 30, 5)},
      {"%Y/%m/%d", "%H:%M:%S", "2005/01/15 12:00:00 AM", At(2005, 1, 15)},
      {"%Y/%m/%d", "%H:%M:%S", "2005/01/15 12:00 PM", At(2005, 1, 15, 12)},
      {"%Y/%m/%d", "%H:%M:%S", "05/01/15", At(2005, 1, 15)},
      {"%d.%m.%Y", "%H:%M:%S", "15.1.2005 9:05", At(2005, 1, 15, 9, 5)},
      {"%m/%d/%Y", "%I:%M:%S %p", "1/15/2005 10:30 PM", At(2005, 1, 15, 22, 30)},
      {"%m/%d/%Y", "%I:%M:%S %p", "1/15/2005 22:30", At(2005, 1, 15, 22, 30)},
      {"%d %b %Y", "%H:%M:%S", "15 jan 2005", At(2005, 1, 15)},
      {"%d %b %Y", "%H:%M:%S", "15 JANUARY 2005", At(2005, 1, 15)},
      {"%a %d %b %Y", "%H:%M:%S", "15 Jan 2005", At(2005, 1, 15)},
      {"%Y年%m月%d日", "%H時%M分%S秒", "2005年1月15日 9時05分", At(2005, 1, 15, 9, 5)},
      // Not read.
      {"%Y/%m/%d", "%H:%M:%S", "", -1},
      {"%Y/%m/%d", "%H:%M:%S", "2005/01", -1},
      {"%Y/%m/%d", "%H:%M:%S", "2005/02/29", -1},
      {"%Y/%m/%d", "%H:%M:%S", "2005/01/15x", -1},
      {"%Y/%m/%d", "%H:%M:%S", "2005/01/15 10", -1},
      {"%Y/%m/%d", "%H:%M:%S", "2005/01/15 24:00", -1},
      {"%Y/%m/%d", "%H:%M:%S", "2005/01/15 13:00 PM", -1},
      {"%Y/%m/%d", "%H:%M:%S", "2005/01/15 10:30:05:12", -1},
      {"%Y/%m/%d", "%H:%M:%S", "2005/01/1510:30", -1},
      {"%Y/%m/%d", "%H:%M:%S", "15.01.2005", -1},
      {"%Y/%m/%d", "%H:%M:%S", "Feb 3 2004", -1},
      {"%d %b %Y", "%H:%M:%S", "15 Foo 2005", -1},
  };
  for (const Case& c : cases) {
    TRegionalFormatsScope formats(Formats(c.shortDate, c.longTime));
    double read = -1.0;
    const bool ok = TryReadRegionalDateTime(c.text, read);
    // -1 can mark the unread rows only because no row expects 1899-12-29, whose value it is.
    EXPECT_EQ(ok, c.dateTime != -1) << "'" << c.text << "'";
    if (ok) {
      EXPECT_NEAR(read, c.dateTime, 0.5 * kMs) << "'" << c.text << "'";
    }
  }
}

TEST(DateTimeText, ReadsATimeOfDayAlone) {
  TRegionalFormatsScope formats;
  double time = -1.0;
  ASSERT_TRUE(TryReadRegionalTime("10:30", time));
  // A time alone is placed on day 0, so the value is just the fraction: 10:30 gives 10.5 / 24 =
  // 0.4375.
  EXPECT_NEAR(time, At(1899, 12, 30, 10, 30), 0.5 * kMs);
  ASSERT_TRUE(TryReadRegionalTime(" 10:30:15 PM ", time));
  EXPECT_NEAR(time, At(1899, 12, 30, 22, 30, 15), 0.5 * kMs);
  EXPECT_FALSE(TryReadRegionalTime("25:00", time));
  EXPECT_FALSE(TryReadRegionalTime("10", time));
  // A text that also carries a date is refused, not cut down to its time.
  EXPECT_FALSE(TryReadRegionalTime("2005/01/15 10:30", time));
}

TEST(DateTimeText, TheCLocaleGivesTheFixedForm) {
  // A null name only asks for the current locale. The answer is copied because a later setlocale
  // call may overwrite the buffer it points to.
  const std::string saved = std::setlocale(LC_TIME, nullptr);
  for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
    // A locale that is not installed is skipped; "C" itself exists everywhere.
    if (!std::setlocale(LC_TIME, name)) continue;
    const TRegionalFormats formats = LocaleRegionalFormats();
    // The C locale's own date form is month/day/two-digit year, so the year-first form must be
    // supplied in its place.
    EXPECT_EQ(formats.shortDate, "%Y/%m/%d") << name;
    EXPECT_EQ(formats.longTime, "%H:%M:%S") << name;
    EXPECT_EQ(formats.monthAbbreviations[0], "Jan") << name;
    EXPECT_EQ(formats.pm, "PM") << name;
  }
  std::setlocale(LC_TIME, saved.c_str());
}

// --- The date reader

// The present local time of day lies between two readings of the clock (a
// reading across midnight proves nothing and passes).
void ExpectPresentTimeOfDay(double value, double before, double after) {
  const double day = std::floor(before);
  if (std::floor(after) != day) return;
  // Only the fractions are compared, so the value may lie on another date than today. The
  // millisecond on each side absorbs rounding.
  EXPECT_GE(value - std::floor(value), before - day - kMs);
  EXPECT_LE(value - std::floor(value), after - day + kMs);
}

TEST(DateTimeReader, TakesTheRegionalReadingFirst) {
  TRegionalFormatsScope formats;
  // The leading tab does no harm in the regional reading, unlike in the reading by pieces tested
  // next.
  EXPECT_NEAR(ParseDateText(" \t2005/01/15 10:30:05  "), At(2005, 1, 15, 10, 30, 5), 0.5 * kMs);
}

TEST(DateTimeReader, TrimsBlanksOnly) {
  TRegionalFormatsScope formats;
  const double before = NowLocal();
  // The text names no time, so the present one is filled in and only the day can be compared.
  EXPECT_EQ(std::floor(ParseDateText("  Feb 3 2004  ")), At(2004, 2, 3));
  // A leading tab is not trimmed: it makes an empty first piece, so the year
  // is read from "3", the month from "" (January), the day from "Feb" (not
  // a number: today's) and the hour from "2004" (impossible: midnight).
  const double shifted = ParseDateText("\tFeb 3 2004");
  const double after = NowLocal();
  if (std::floor(after) != std::floor(before)) return;  // the clock passed midnight meanwhile
  TDateTimeParts today;
  DecodeDateTime(before, today);
  // Any day of the month fits January, so today's number cannot make the date impossible. The time
  // is exactly midnight, which allows an exact comparison.
  EXPECT_EQ(shifted, At(3, 1, today.day));
}

TEST(DateTimeReader, OtherwiseTakesPiecesOverThePresent) {
  TRegionalFormatsScope formats;
  struct Case {
    const char* text;
    double dateTime;
  };
  // The pieces are month, day, year and time, parted by blanks or commas. A fourth number in the
  // time, the milliseconds, is something the regional reading refuses.
  const Case cases[] = {
      {"Feb 3 2004 10:20:30:250", At(2004, 2, 3, 10, 20, 30, 250)},
      {"march, 3, 2004, 10:20:30:0", At(2004, 3, 3, 10, 20, 30)},
      {"Xyz 3 2004 1:2:3:4", At(2004, 1, 3, 1, 2, 3, 4)},  // no month name gives January
      {"Feb 3 2004 25:00:00:0", At(2004, 2, 3)},           // an impossible time gives midnight
  };
  for (const Case& c : cases) EXPECT_NEAR(ParseDateText(c.text), c.dateTime, 0.5 * kMs) << c.text;
}

TEST(DateTimeReader, MissingPiecesKeepThePresent) {
  TRegionalFormatsScope formats;
  double before = NowLocal();
  const double feb3 = ParseDateText("Feb 3 2004");
  double after = NowLocal();
  EXPECT_EQ(std::floor(feb3), At(2004, 2, 3));
  ExpectPresentTimeOfDay(feb3, before, after);

  // Fewer than three pieces, an impossible date, nothing readable: the present.
  for (const char* text : {"Feb 3", "Feb 30 2004", "", "nothing"}) {
    before = NowLocal();
    const double present = ParseDateText(text);
    after = NowLocal();
    // An impossible date discards the pieces altogether: "Feb 30 2004" gives today, not some day
    // in 2004. Whole values are compared here, so passing midnight does not disturb the check.
    EXPECT_GE(present, before - kMs) << text;
    EXPECT_LE(present, after + kMs) << text;
  }

  // A piece that is not an integer keeps the present day of the month.
  before = NowLocal();
  // January has 31 days, so whichever day is kept from the present makes a possible date; in a
  // shorter month the whole text could fall back to the present.
  const double kept = ParseDateText("Jan x 2004 1:2:3:4");
  TDateTimeParts today;
  DecodeDateTime(before, today);
  TDateTimeParts parts;
  DecodeDateTime(kept, parts);
  EXPECT_EQ(parts.year, 2004);
  EXPECT_EQ(parts.month, 1);
  EXPECT_EQ(parts.day, today.day);
  EXPECT_EQ(parts.hour, 1);
}

}  // namespace

// The Date object under a pinned time zone and the fixed regional form: the
// constructor forms, the component getters and setters without carrying,
// milliseconds, the text forms, parse and UTC, and invalid dates.
#include "objects/ecma_date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

#include "support/datetime.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/method_call.h"
#include "tests/support/date_test_scopes.h"

namespace {

using date_test::At;
using engine_test::CallMethod;
using date_test::TRegionalFormatsScope;
using date_test::TTimeZoneScope;

// Milliseconds since 1970 of UTC components (month from 1).
double UtcMs(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  // No time zone enters here: the components are counted as they stand, so expected values do not
  // move with the zone a test sets.
  return DateTimeToMilliseconds(At(year, month, day, hour, minute, second));
}

// Local time is 9 hours ahead of UTC in every test unless a test says so.
class DateTest : public ::testing::Test {
 protected:
  // The list becomes the constructor's arguments. An empty one gives a date at the present moment,
  // which tests then overwrite through SetFromUTC or SetFromLocal.
  TJPtr<TJDateObject> Make(const TJValueList& args) { return factory_.Make<TJDateObject>(&args); }
  TJPtr<TJDateObject> MakeUtc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    TJPtr<TJDateObject> date = Make({});
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_TRUE(date->SetFromUTC(At(year, month, day, hour, minute, second)));
    return date;
  }
  int32_t Get(TJDateObject& date, const char* getter) { return CallMethod(date, getter).AsInteger(); }
  std::string Text(TJDateObject& date, const char* method = "toString") { return CallMethod(date, method).AsString(); }

  // In this notation the sign counts westward, so -9 means 9 hours east of Greenwich. The scopes
  // stand before the factory so that the zone and formats are in place before any object is made
  // and are undone after the factory is gone.
  TTimeZoneScope zone_{"JST-9"};
  TRegionalFormatsScope formats_;
  TJObjectFactory factory_;
};

// The present UTC clock, read around an action, as milliseconds.
struct TPresent {
  // The first reading is taken when the struct is created, so it must be declared before the
  // action under test. End must follow the action: until then the upper bound is 0 and Holds
  // rejects any present time.
  double before = DateTimeToMilliseconds(NowUTC());
  double after = 0;
  void End() { after = DateTimeToMilliseconds(NowUTC()); }
  // Dates made from the clock may be rounded to whole seconds and so fall slightly outside the two
  // readings. The margin of one second on each side allows for that.
  bool Holds(double ms) const { return ms >= before - 1000 && ms <= after + 1000; }
};

TEST_F(DateTest, ANumberIsMillisecondsSince1970InWholeSeconds) {
  TJPtr<TJDateObject> epoch = Make({TJValue::Integer(0)});
  EXPECT_EQ(Get(*epoch, "getUTCFullYear"), 1970);
  EXPECT_EQ(Get(*epoch, "getUTCHours"), 0);
  EXPECT_EQ(Get(*epoch, "getHours"), 9);
  // getTime counts on the local clock.
  EXPECT_EQ(CallMethod(*epoch, "getTime").AsDouble(), 9 * 3600000.0);
  // Both give nine hours for the epoch, because it is 09:00 on the local clock at that moment.
  EXPECT_EQ(CallMethod(*epoch, "valueOf").AsDouble(), 9 * 3600000.0);
  // The offset is UTC minus local time in minutes, so a zone ahead of UTC has a negative one: -9 *
  // 60 = -540.
  EXPECT_EQ(Get(*epoch, "getTimezoneOffset"), -540);

  struct Case {
    TJValue argument;
    double utcMs;
  };
  // Seconds are rounded half to even: 1500 ms is 1.5 s and goes up to 2, while 2500 ms is 2.5 s
  // and goes down to 2. True counts as 1 ms and rounds to 0. A text of digits is taken as
  // milliseconds, here one full day.
  const Case cases[] = {
      {TJValue::Integer(1500), 2000},        {TJValue::Integer(2000), 2000},
      {TJValue::Integer(2500), 2000},        {TJValue::Double(1499.5), 2000},  // 1500 ms, then 2 s
      {TJValue::Bool(true), 0},              {TJValue::String("86400000"), 86400000},
      {TJValue::Double(1105785000000.0), UtcMs(2005, 1, 15, 10, 30)},
  };
  for (const Case& c : cases) {
    TJPtr<TJDateObject> date = Make({c.argument});
    EXPECT_EQ(DateTimeToMilliseconds(date->Value()), c.utcMs) << c.argument.AsString();
  }
}

TEST_F(DateTest, TwoOrMoreArgumentsAreUTCComponents) {
  // Months count from 0, as in the getters, so 0 is January; days count from 1.
  TJPtr<TJDateObject> date = Make({TJValue::Integer(2005), TJValue::Integer(0), TJValue::Integer(15),
                                   TJValue::Integer(10), TJValue::Integer(30), TJValue::Integer(0)});
  EXPECT_EQ(Get(*date, "getUTCMonth"), 0);
  EXPECT_EQ(Get(*date, "getUTCDate"), 15);
  EXPECT_EQ(Get(*date, "getUTCHours"), 10);
  EXPECT_EQ(Get(*date, "getHours"), 19);
  EXPECT_EQ(Get(*date, "getUTCMinutes"), 30);  // the seconds may be 1: the present milliseconds are kept

  // The seventh argument sets the milliseconds to 0. Without it the present ones are kept and may
  // round the seconds up, so only this form allows whole texts to be compared.
  date = Make({TJValue::Integer(2005), TJValue::Integer(0), TJValue::Integer(15), TJValue::Integer(10),
               TJValue::Integer(30), TJValue::Integer(0), TJValue::Integer(0)});
  EXPECT_EQ(Text(*date, "toGMTString"), "2005/01/15 10:30:00");
  EXPECT_EQ(Text(*date, "toUTCString"), "2005/01/15 10:30:00");
  EXPECT_EQ(Text(*date), "2005/01/15 19:30:00");
  EXPECT_EQ(Text(*date, "toLocaleString"), "2005/01/15 19:30:00");
  // Turning the object into a string goes through the local text form, so it matches toString and
  // not toGMTString.
  EXPECT_EQ(TJValue::Object(date.get()).AsString(), "2005/01/15 19:30:00");
  EXPECT_EQ(TJValue::Object(date.get()).AsInteger(), 0);  // no number form of its own

  // Without the time, the time of day is that of the UTC clock (to the second).
  TPresent present;
  TJPtr<TJDateObject> day = Make({TJValue::Integer(2005), TJValue::Integer(0), TJValue::Integer(15)});
  present.End();
  const double ms = DateTimeToMilliseconds(day->Value());
  const double dayStart = UtcMs(2005, 1, 15);
  // Rounding down to a multiple of 86400000 ms gives midnight UTC of the present day.
  const double presentDayStart = std::floor(present.before / 86400000.0) * 86400000.0;
  // If midnight UTC passes between the two readings, the time of day wraps to 0 and the bounds
  // below no longer hold, so the check is skipped for that run.
  if (std::floor(present.after / 86400000.0) * 86400000.0 == presentDayStart) {
    EXPECT_GE(ms - dayStart, present.before - presentDayStart - 1000);
    EXPECT_LE(ms - dayStart, present.after - presentDayStart + 1000);
  }
}

TEST_F(DateTest, ImpossibleComponentsAndValuesOutsideTheRangeGiveThePresent) {
  // Month 1 is February, which has no 29th day in 2005. Month 2147483647 would overflow a 32-bit
  // integer when 1 is added to count from 1. In each case the constructor takes the present moment
  // instead of carrying into the next month or raising an error.
  const TJValueList cases[] = {
      {TJValue::Integer(2005), TJValue::Integer(12), TJValue::Integer(1)},  // a 13th month
      {TJValue::Integer(2005), TJValue::Integer(1), TJValue::Integer(29)},
      {TJValue::Integer(10000), TJValue::Integer(0), TJValue::Integer(1)},
      {TJValue::Integer(2005), TJValue::Integer(2147483647), TJValue::Integer(1)},
      {TJValue::Double(1e20)},
      {TJValue::Double(-1e20)},
      {TJValue::Double(253402300800000.0)},  // 10000-01-01
      {},
  };
  for (const TJValueList& args : cases) {
    // Each case takes its own readings, so the accepted window covers just the construction of
    // that one date.
    TPresent present;
    TJPtr<TJDateObject> date = Make(args);
    present.End();
    EXPECT_TRUE(present.Holds(DateTimeToMilliseconds(date->Value()))) << args.Arg(0).AsString();
  }
  // The last moment of the range is kept.
  TJPtr<TJDateObject> last = Make({TJValue::Double(253402300799000.0)});
  // This is one second before the value that the table above expects to be refused, so the two
  // together pin the upper end of the range.
  EXPECT_EQ(Text(*last, "toGMTString"), "9999/12/31 23:59:59");
}

TEST_F(DateTest, UTCAndParseShareOneRoutine) {
  // The object serves only to call the methods on. Its own value of 0 does not enter the results.
  TJPtr<TJDateObject> date = Make({TJValue::Integer(0)});
  // An impossible time falls back to midnight, an impossible date to the present.
  const TJValueList hour25 = {TJValue::Integer(2005), TJValue::Integer(1), TJValue::Integer(28), TJValue::Integer(25)};
  // Hour 25 is not carried into March 1st at 01:00: the valid date stays and the time drops to
  // 00:00.
  EXPECT_EQ(CallMethod(*date, "UTC", hour25).AsDouble(), UtcMs(2005, 2, 28));
  EXPECT_EQ(CallMethod(*date, "UTC",
                 {TJValue::Integer(2005), TJValue::Integer(0), TJValue::Integer(15), TJValue::Integer(10),
                  TJValue::Integer(30), TJValue::Integer(5), TJValue::Integer(600), TJValue::Integer(99)})
                .AsDouble(),
            UtcMs(2005, 1, 15, 10, 30, 6));  // 5.6 s to the nearest second; extra arguments ignored
  // Both names must treat a missing argument list and an impossible date alike. February 29th 2005
  // does not exist, so the present is expected from each.
  for (const char* method : {"UTC", "parse"}) {
    TPresent present;
    const double invalid =
        CallMethod(*date, method, {TJValue::Integer(2005), TJValue::Integer(1), TJValue::Integer(29)}).AsDouble();
    const double none = CallMethod(*date, method).AsDouble();
    present.End();
    EXPECT_TRUE(present.Holds(invalid)) << method;
    EXPECT_TRUE(present.Holds(none)) << method;
    // The present is given in whole seconds, so no milliseconds may remain.
    EXPECT_EQ(std::fmod(none, 1000.0), 0.0);
  }
  // One argument is read as a text and taken as UTC.
  EXPECT_EQ(CallMethod(*date, "parse", {TJValue::String("2005/01/15 10:30:00")}).AsDouble(), UtcMs(2005, 1, 15, 10, 30));
  // A month name with the year after the day is accepted too, as is a fourth number after the
  // seconds.
  EXPECT_EQ(CallMethod(*date, "UTC", {TJValue::String("Feb 3 2004 10:20:30:0")}).AsDouble(), UtcMs(2004, 2, 3, 10, 20, 30));
  // The constructor reads a date text as UTC just as parse does: hour 10 stays 10 in UTC and is
  // not shifted by the 9 hours of the zone.
  TJPtr<TJDateObject> read = Make({TJValue::String("2005/01/15 10:30:00")});
  EXPECT_EQ(Get(*read, "getUTCHours"), 10);
}

TEST_F(DateTest, ParseOfAnUnreadableTextTakesThePresentLocalTimeAsUTC) {
  TJPtr<TJDateObject> date = Make({TJValue::Integer(0)});
  // The bounds come from the local clock, because the fallback takes local components and counts
  // them as if they were UTC. Under this zone the result lies 9 hours ahead of the true UTC time,
  // so TPresent would not fit.
  const double before = DateTimeToMilliseconds(NowLocal());
  // With a year the date is readable and just the time of day is filled in. Without one, as in the
  // next call, the whole value is the present.
  const double feb3 = CallMethod(*date, "parse", {TJValue::String("Feb 3 2004")}).AsDouble();
  const double present = CallMethod(*date, "parse", {TJValue::String("Feb 3")}).AsDouble();
  const double after = DateTimeToMilliseconds(NowLocal());
  EXPECT_GE(present, before - 1000);
  EXPECT_LE(present, after + 1000);
  // February 3rd 2004 at the present local time of day.
  const double dayMs = 86400000.0;
  // The time of day can be bounded only while both readings fall on one day; across midnight it
  // would wrap to 0.
  if (std::floor(before / dayMs) == std::floor(after / dayMs)) {
    EXPECT_EQ(std::floor(feb3 / dayMs) * dayMs, UtcMs(2004, 2, 3));
    EXPECT_GE(std::fmod(feb3, dayMs), std::fmod(before, dayMs) - 1000);
    EXPECT_LE(std::fmod(feb3, dayMs), std::fmod(after, dayMs) + 1000);
  }
}

TEST_F(DateTest, GettersGiveTheLocalAndUTCComponents) {
  // 1999-12-31 20:05:06.789 UTC is 2000-01-01 05:05:06 local, a Saturday.
  TJPtr<TJDateObject> date = Make({});
  // The moment is chosen so that day, month and year all differ between UTC and local time. A
  // getter that used the wrong clock would show up at once.
  ASSERT_TRUE(date->SetFromUTC(At(1999, 12, 31, 20, 5, 6, 789)));
  struct Case {
    const char* getter;
    int32_t value;
  };
  // The short year is the full year from 2000 on and the year minus 1900 before that, so one
  // moment gives 2000 locally and 99 in UTC. Weekdays count from Sunday as 0, so the local
  // Saturday is 6 and the UTC Friday 5.
  const Case cases[] = {
      {"getFullYear", 2000},    {"getYear", 2000},        {"getMonth", 0},        {"getDate", 1},
      {"getDay", 6},            {"getHours", 5},          {"getMinutes", 5},      {"getSeconds", 6},
      {"getMilliseconds", 789}, {"getUTCFullYear", 1999}, {"getUTCYear", 99},     {"getUTCMonth", 11},
      {"getUTCDate", 31},       {"getUTCDay", 5},         {"getUTCHours", 20},    {"getUTCMinutes", 5},
      {"getUTCSeconds", 6},     {"getUTCMilliseconds", 789},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(*date, c.getter), c.value) << c.getter;
  EXPECT_EQ(Get(*MakeUtc(2004, 6, 1), "getYear"), 2004);
  EXPECT_EQ(Get(*MakeUtc(2005, 1, 16), "getUTCDay"), 0);  // a Sunday
  // Years before 1900 go below zero by the same subtraction: 1 - 1900 = -1899.
  EXPECT_EQ(Get(*MakeUtc(1, 1, 1), "getUTCYear"), -1899);
}

TEST_F(DateTest, SettersReplaceOneComponentWithoutCarrying) {
  // Each case starts from 2005-01-31 10:20:30.400 local (01:20:30.400 UTC).
  struct Case {
    const char* setter;
    TJValue argument;
    const char* localText;  // toString afterwards
    int32_t milliseconds;
  };
  // Two rules decide the outcome. A change that gives an impossible date leaves the object as it
  // was, so month 1 on the 31st does nothing. A change that gives an impossible time keeps the
  // date and sets the time to midnight, milliseconds included. UTC setters use UTC midnight, which
  // shows as 09:00 here, and hour 15 UTC gives 00:20 local on the next day.
  const Case cases[] = {
      {"setFullYear", TJValue::Integer(2004), "2004/01/31 10:20:30", 400},
      {"setYear", TJValue::Integer(99), "0099/01/31 10:20:30", 400},  // the full year
      {"setMonth", TJValue::Integer(2), "2005/03/31 10:20:30", 400},
      {"setMonth", TJValue::Integer(1), "2005/01/31 10:20:30", 400},   // no February 31st
      {"setMonth", TJValue::Integer(12), "2005/01/31 10:20:30", 400},
      {"setMonth", TJValue::Integer(-1), "2005/01/31 10:20:30", 400},  // 65535 + 1 in 16 bits
      {"setDate", TJValue::Integer(5), "2005/01/05 10:20:30", 400},
      {"setDate", TJValue::Integer(32), "2005/01/31 10:20:30", 400},
      {"setDate", TJValue::Integer(0), "2005/01/31 10:20:30", 400},
      {"setDate", TJValue::Integer(65536 + 7), "2005/01/07 10:20:30", 400},  // kept in 16 bits
      {"setHours", TJValue::Integer(23), "2005/01/31 23:20:30", 400},
      {"setHours", TJValue::Integer(24), "2005/01/31", 0},  // an impossible time: midnight
      {"setMinutes", TJValue::Integer(60), "2005/01/31", 0},
      {"setMinutes", TJValue::String("7"), "2005/01/31 10:07:30", 400},
      {"setSeconds", TJValue::Double(59.4), "2005/01/31 10:20:59", 400},
      {"setSeconds", TJValue::Integer(-1), "2005/01/31", 0},
      {"setMilliseconds", TJValue::Integer(999), "2005/01/31 10:20:30", 999},
      {"setMilliseconds", TJValue::Integer(1000), "2005/01/31", 0},
      {"setUTCHours", TJValue::Integer(15), "2005/02/01 00:20:30", 400},
      {"setUTCDate", TJValue::Integer(1), "2005/01/01 10:20:30", 400},
      {"setUTCMonth", TJValue::Integer(1), "2005/01/31 10:20:30", 400},  // no February 31st in UTC either
      {"setUTCFullYear", TJValue::Integer(10000), "2005/01/31 10:20:30", 400},
      {"setUTCYear", TJValue::Integer(1999), "1999/01/31 10:20:30", 400},
      {"setUTCMinutes", TJValue::Integer(75), "2005/01/31 09:00:00", 0},  // UTC midnight
      {"setUTCSeconds", TJValue::Integer(1), "2005/01/31 10:20:01", 400},
      {"setUTCMilliseconds", TJValue::Integer(5), "2005/01/31 10:20:30", 5},
  };
  for (const Case& c : cases) {
    // A new object for each case keeps one setter's effect out of the next.
    TJPtr<TJDateObject> date = Make({});
    ASSERT_TRUE(date->SetFromLocal(At(2005, 1, 31, 10, 20, 30, 400)));
    TJValue result = CallMethod(*date, c.setter, {c.argument});
    // The setters give undefined, unlike those of standard JavaScript, which return the new time,
    // so a script must read the value back itself.
    EXPECT_TRUE(result.IsUndefined()) << c.setter;
    EXPECT_EQ(Text(*date), c.localText) << c.setter << "(" << c.argument.AsString() << ")";
    // The text form leaves out milliseconds, so they need a check of their own. It tells a time
    // reset to midnight from one that kept its 400 ms.
    EXPECT_EQ(Get(*date, "getMilliseconds"), c.milliseconds) << c.setter << "(" << c.argument.AsString() << ")";
  }
}

// One object read again and again while its value changes: every getter sees
// the value of the moment, in local time and in UTC alike.
TEST_F(DateTest, GettersFollowEveryChangeOfTheValue) {
  // The getters are read before every change on purpose: if components were remembered from an
  // earlier read and not renewed, the later checks would fail.
  TJPtr<TJDateObject> date = MakeUtc(2005, 1, 31, 23, 20, 30);
  EXPECT_EQ(Get(*date, "getUTCDate"), 31);
  EXPECT_EQ(Get(*date, "getDate"), 1);  // 08:20 on February 1st local
  // 05:20 UTC is 14:20 local, so the local date falls back from February 1st to January 31st
  // although only the UTC hour was set.
  CallMethod(*date, "setUTCHours", {TJValue::Integer(5)});
  EXPECT_EQ(Get(*date, "getUTCHours"), 5);
  EXPECT_EQ(Get(*date, "getDate"), 31);
  EXPECT_EQ(Get(*date, "getUTCDate"), 31);
  // setTime takes milliseconds in UTC, while getTime counts on the local clock, so the two do not
  // mirror each other outside UTC.
  CallMethod(*date, "setTime", {TJValue::Double(UtcMs(1999, 12, 31, 20, 5, 6))});
  EXPECT_EQ(Get(*date, "getUTCFullYear"), 1999);
  EXPECT_EQ(Get(*date, "getFullYear"), 2000);
  // The local moment becomes 2010-01-01 05:05:06, which is 2009-12-31 20:05:06 in UTC. A local
  // setter can therefore change the UTC year to a different number than the one passed.
  CallMethod(*date, "setFullYear", {TJValue::Integer(2010)});
  EXPECT_EQ(Get(*date, "getUTCFullYear"), 2009);
  EXPECT_EQ(Get(*date, "getUTCMonth"), 11);
  EXPECT_EQ(Get(*date, "getFullYear"), 2010);
  EXPECT_EQ(Get(*date, "getUTCSeconds"), 6);
}

TEST_F(DateTest, SettersWithoutAnArgumentDoNothing) {
  TJPtr<TJDateObject> date = MakeUtc(2005, 1, 15, 10, 30);
  // A missing argument is not read as 0. If it were, setHours would give hour 0 and setTime would
  // go back to 1970.
  for (const char* setter : {"setFullYear", "setMonth", "setDate", "setHours", "setUTCMinutes", "setTime"}) {
    EXPECT_TRUE(CallMethod(*date, setter).IsUndefined());
    EXPECT_EQ(Text(*date, "toGMTString"), "2005/01/15 10:30:00") << setter;
  }
}

TEST_F(DateTest, SetTimeKeepsTheObjectForValuesOutsideTheRange) {
  TJPtr<TJDateObject> date = MakeUtc(2005, 1, 15, 10, 30);
  // A value outside the range is ignored here, whereas the constructor replaces it with the
  // present moment.
  CallMethod(*date, "setTime", {TJValue::Double(1e20)});
  EXPECT_EQ(Text(*date, "toGMTString"), "2005/01/15 10:30:00");
  // This is one second before the first moment of year 1, just under the lower end of the range.
  CallMethod(*date, "setTime", {TJValue::Double(-62135596801000.0)});
  EXPECT_EQ(Text(*date, "toGMTString"), "2005/01/15 10:30:00");
  // The rounding matches the constructor's: 1500 ms is 1.5 s and becomes 2 s.
  CallMethod(*date, "setTime", {TJValue::Double(1500)});
  EXPECT_EQ(Text(*date, "toGMTString"), "1970/01/01 00:00:02");
  // The first moment of the range is accepted, also as a text of digits. It is midnight UTC, so
  // the text form shows no time.
  CallMethod(*date, "setTime", {TJValue::String("-62135596800000")});
  EXPECT_EQ(Text(*date, "toGMTString"), "0001/01/01");
}

TEST_F(DateTest, ALocalSetterThatWouldLeaveTheRangeLeavesTheObject) {
  // This replaces the fixture's zone for the rest of the test. A zone behind UTC is needed so that
  // a late local hour on the last day falls into the year 10000 in UTC.
  TTimeZoneScope zone("EST5");  // UTC is 5 hours ahead of local time
  TJPtr<TJDateObject> date = MakeUtc(9999, 12, 31, 12);
  ASSERT_EQ(Text(*date), "9999/12/31 07:00:00");
  CallMethod(*date, "setHours", {TJValue::Integer(20)});  // 10000-01-01 01:00 UTC
  EXPECT_EQ(Text(*date), "9999/12/31 07:00:00");
  // 18:00 local is 23:00 UTC, still inside the last day of the range, so this change is applied.
  CallMethod(*date, "setHours", {TJValue::Integer(18)});
  EXPECT_EQ(Text(*date, "toGMTString"), "9999/12/31 23:00:00");
  // 19:00 local is exactly 24:00 UTC, the first moment outside the range. The range is thus
  // checked on the UTC value, though the local one still lies in 9999, and the refusal is reported
  // as false.
  EXPECT_FALSE(date->SetFromLocal(At(9999, 12, 31, 19)));
  EXPECT_TRUE(date->SetFromLocal(At(1, 1, 1)));
  EXPECT_EQ(Text(*date, "toGMTString"), "0001/01/01 05:00:00");
  EXPECT_EQ(Get(*date, "getTimezoneOffset"), 300);
}

TEST_F(DateTest, TheTextFormShowsTheTimeUnlessItIsMidnight) {
  TJPtr<TJDateObject> date = Make({});
  ASSERT_TRUE(date->SetFromLocal(At(2005, 1, 15)));
  EXPECT_EQ(Text(*date), "2005/01/15");
  // Milliseconds do not count as a time of day: at 00:00:00.999 the text still shows the date
  // alone.
  ASSERT_TRUE(date->SetFromLocal(At(2005, 1, 15, 0, 0, 0, 999)));
  EXPECT_EQ(Text(*date), "2005/01/15");
  ASSERT_TRUE(date->SetFromLocal(At(2005, 1, 15, 0, 0, 1)));
  EXPECT_EQ(Text(*date), "2005/01/15 00:00:01");
  // The local text is one second past midnight, but in UTC the same moment is 15:00:01 on the day
  // before. Each text form judges midnight on the clock it shows.
  EXPECT_EQ(Text(*date, "toGMTString"), "2005/01/14 15:00:01");
}

TEST_F(DateTest, TheOffsetFollowsTZ) {
  TJPtr<TJDateObject> date = MakeUtc(2005, 7, 1, 12);
  // The object is made once and read under three zones, so the zone must be looked up at each read
  // and not stored with the date. For the last one 12:00 + 5:30 is 17:30, hence hour 17 and an
  // offset of -330.
  for (auto [zone, minutes, hours] : {std::tuple{"UTC0", 0, 12}, std::tuple{"EST5", 300, 7},
                                      std::tuple{"IST-5:30", -330, 17}}) {
    // The scope ends with each pass of the loop, so no zone reaches the next one.
    TTimeZoneScope scope(zone);
    EXPECT_EQ(Get(*date, "getTimezoneOffset"), minutes) << zone;
    EXPECT_EQ(Get(*date, "getHours"), hours) << zone;
    EXPECT_EQ(Get(*date, "getUTCHours"), 12) << zone;
  }
}

TEST_F(DateTest, MethodsComeFromTheSharedClassTable) {
  TJPtr<TJDateObject> date = Make({});
  // The object itself holds no functions, yet HasKey finds the methods below, so they must come
  // from the class and cost nothing per date.
  EXPECT_EQ(date->Functions().Count(), 0);
  EXPECT_EQ(date->GetClassName(), "Date");
  EXPECT_TRUE(date->HasKey("getUTCMilliseconds"));
  EXPECT_TRUE(date->HasKey("valueOf"));
  EXPECT_EQ(date->GetPropertyList(), "");
}

// --- Through scripts, with the engine's Date singleton

class DateScriptTest : public ::testing::Test {
 protected:
  // The zone and formats come before the host, so they are in force before the engine exists and
  // until after it is destroyed.
  TTimeZoneScope zone_{"JST-9"};
  TRegionalFormatsScope formats_;
  engine_test::TScriptHost host_;
};

TEST_F(DateScriptTest, ScriptsReachParseAndUTCThroughTheSingleton) {
  // February 28th 2005 with hour 25 falls back to midnight, as in the direct call. The text holds
  // a date without a time and gives midnight UTC, not midnight local.
  EXPECT_EQ(host_.Output("print(Date.UTC(2005, 1, 28, 25), ' ', Date.parse('2005/01/15'));"),
            "1109548800000 1105747200000");
  EXPECT_EQ(host_.Output("d = new Date(2005, 0, 15, 10, 30, 0, 0); print(d, ' ', d.toGMTString(), ' ', d.getDay());"),
            "2005/01/15 19:30:00 2005/01/15 10:30:00 6");
  // Month 12 and day 0 are both impossible, so neither setter changes the date. getTime then shows
  // the epoch on the local clock: 9 * 3600000 = 32400000.
  EXPECT_EQ(host_.Output("d = new Date(0); d.setMonth(12); d.setDate(0); print(d.getTime());"), "32400000");
}

}  // namespace

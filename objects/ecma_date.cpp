#include "objects/ecma_date.h"

#include <cmath>
#include <cstdint>

#include "support/datetime.h"

namespace {

// The calendar components the getters and setters work on.
enum class TComponent : uint8_t { FullYear, Year, Month, Date, Day, Hours, Minutes, Seconds, Milliseconds };

TJDateObject& AsDate(TJObject& self) { return static_cast<TJDateObject&>(self); }

TDateTimeParts Parts(const TJDateObject& date, bool utc) { return date.Decoded(utc); }

bool Store(TJDateObject& date, bool utc, double dateTime) {
  return utc ? date.SetFromUTC(dateTime) : date.SetFromLocal(dateTime);
}

template <TComponent C, bool Utc>
void GetComponent(TJObject& self, const TJValueList&, TJValue& result) {
  const TDateTimeParts parts = Parts(AsDate(self), Utc);
  switch (C) {
    case TComponent::FullYear: result.SetInteger(parts.year); break;
    // Before 2000 counted from 1900 (1999 gives 99), later in full.
    case TComponent::Year: result.SetInteger(parts.year < 2000 ? parts.year - 1900 : parts.year); break;
    case TComponent::Month: result.SetInteger(parts.month - 1); break;
    case TComponent::Date: result.SetInteger(parts.day); break;
    case TComponent::Day: result.SetInteger(parts.dayOfWeek); break;
    case TComponent::Hours: result.SetInteger(parts.hour); break;
    case TComponent::Minutes: result.SetInteger(parts.minute); break;
    case TComponent::Seconds: result.SetInteger(parts.second); break;
    case TComponent::Milliseconds: result.SetInteger(parts.millisecond); break;
  }
}

// Replaces one component and rebuilds the value. There is no carrying: an
// impossible date leaves the object unchanged, an impossible time leaves it
// at midnight of its (new) day. A result outside the years 1 to 9999 counts
// as an impossible date.
template <TComponent C, bool Utc>
void SetComponent(TJObject& self, const TJValueList& args, TJValue&) {
  if (!args.Has(1)) return;
  TJDateObject& date = AsDate(self);
  TDateTimeParts parts = Parts(date, Utc);
  // The argument's integer form kept in 16 bits without sign (-1 becomes
  // 65535); months are counted from 0 by scripts.
  const uint32_t month = C == TComponent::Month ? 1u : 0u;
  const int32_t value = static_cast<uint16_t>(static_cast<uint32_t>(args.Item(0).AsInteger()) + month);
  switch (C) {
    case TComponent::FullYear:
    case TComponent::Year: parts.year = value; break;
    case TComponent::Month: parts.month = value; break;
    case TComponent::Date: parts.day = value; break;
    case TComponent::Hours: parts.hour = value; break;
    case TComponent::Minutes: parts.minute = value; break;
    case TComponent::Seconds: parts.second = value; break;
    case TComponent::Milliseconds: parts.millisecond = value; break;
    case TComponent::Day: return;  // the day of the week has no setter
  }
  double day = 0.0;
  if (!TryEncodeDate(parts.year, parts.month, parts.day, day)) return;
  double time = 0.0;
  if (!TryEncodeTime(parts.hour, parts.minute, parts.second, parts.millisecond, time)) time = 0.0;
  Store(date, Utc, day + time);
}

// parse and UTC, one routine: milliseconds since 1970 of the present UTC
// time (no arguments), of the text read by the date reader and taken as UTC
// (one argument), or of the UTC components given (year, month from 0, day,
// hours, minutes, seconds, milliseconds; the missing ones from the present).
double ParseOrUTC(const TJValueList& args) {
  if (args.Count() == 0) return DateTimeToMilliseconds(NowUTC());
  if (args.Count() == 1) return DateTimeToMilliseconds(ParseDateText(args.Item(0).AsString()));

  // The clock is read only when a component is missing or the date fails:
  // all seven given is the common case.
  double now = 0.0;
  bool haveNow = false;
  auto present = [&] {
    if (!haveNow) now = NowUTC();
    haveNow = true;
    return now;
  };
  TDateTimeParts parts;
  if (args.Count() < 7) DecodeDateTime(present(), parts);
  int32_t* const components[] = {&parts.year,   &parts.month,  &parts.day,        &parts.hour,
                                 &parts.minute, &parts.second, &parts.millisecond};
  for (int32_t i = 0; i < 7 && i < args.Count(); ++i) *components[i] = args.Item(i).AsInteger();
  // Months are counted from 0 by scripts (the largest integer wraps and fails).
  parts.month = static_cast<int32_t>(static_cast<uint32_t>(parts.month) + 1u);
  double date = 0.0;
  if (!TryEncodeDate(parts.year, parts.month, parts.day, date)) return DateTimeToMilliseconds(present());
  double time = 0.0;
  if (!TryEncodeTime(parts.hour, parts.minute, parts.second, parts.millisecond, time)) time = 0.0;
  return DateTimeToMilliseconds(date + time);
}

void DateParse(TJObject&, const TJValueList& args, TJValue& result) { result.SetDouble(ParseOrUTC(args)); }

// Milliseconds since 1970 counted on the local clock.
void DateGetTime(TJObject& self, const TJValueList&, TJValue& result) {
  result.SetDouble(DateTimeToMilliseconds(AsDate(self).LocalValue()));
}

void DateSetTime(TJObject& self, const TJValueList& args, TJValue&) {
  if (!args.Has(1)) return;
  double dateTime = 0.0;
  if (MillisecondsToDateTime(args.Item(0).AsDouble(), dateTime)) AsDate(self).SetFromUTC(dateTime);
}

// UTC minus local time in whole minutes (-540 where local time is 9 hours
// ahead).
void DateGetTimezoneOffset(TJObject&, const TJValueList&, TJValue& result) {
  result.SetInteger(static_cast<int32_t>(std::lround(TimeZoneOffset() * 1440.0)));
}

void DateToLocalText(TJObject& self, const TJValueList&, TJValue& result) {
  result.SetString(FormatDateTimeText(AsDate(self).LocalValue()));
}

void DateToUTCText(TJObject& self, const TJValueList&, TJValue& result) {
  result.SetString(FormatDateTimeText(AsDate(self).Value()));
}

using C = TComponent;
const TJMethodEntry kDateMethods[] = {
    {"getFullYear", GetComponent<C::FullYear, false>},
    {"setFullYear", SetComponent<C::FullYear, false>},
    {"getYear", GetComponent<C::Year, false>},
    {"setYear", SetComponent<C::Year, false>},
    {"getMonth", GetComponent<C::Month, false>},
    {"setMonth", SetComponent<C::Month, false>},
    {"getDate", GetComponent<C::Date, false>},
    {"setDate", SetComponent<C::Date, false>},
    {"getDay", GetComponent<C::Day, false>},
    {"getHours", GetComponent<C::Hours, false>},
    {"setHours", SetComponent<C::Hours, false>},
    {"getMinutes", GetComponent<C::Minutes, false>},
    {"setMinutes", SetComponent<C::Minutes, false>},
    {"getSeconds", GetComponent<C::Seconds, false>},
    {"setSeconds", SetComponent<C::Seconds, false>},
    {"getMilliseconds", GetComponent<C::Milliseconds, false>},
    {"setMilliseconds", SetComponent<C::Milliseconds, false>},
    {"getUTCFullYear", GetComponent<C::FullYear, true>},
    {"setUTCFullYear", SetComponent<C::FullYear, true>},
    {"getUTCYear", GetComponent<C::Year, true>},
    {"setUTCYear", SetComponent<C::Year, true>},
    {"getUTCMonth", GetComponent<C::Month, true>},
    {"setUTCMonth", SetComponent<C::Month, true>},
    {"getUTCDate", GetComponent<C::Date, true>},
    {"setUTCDate", SetComponent<C::Date, true>},
    {"getUTCDay", GetComponent<C::Day, true>},
    {"getUTCHours", GetComponent<C::Hours, true>},
    {"setUTCHours", SetComponent<C::Hours, true>},
    {"getUTCMinutes", GetComponent<C::Minutes, true>},
    {"setUTCMinutes", SetComponent<C::Minutes, true>},
    {"getUTCSeconds", GetComponent<C::Seconds, true>},
    {"setUTCSeconds", SetComponent<C::Seconds, true>},
    {"getUTCMilliseconds", GetComponent<C::Milliseconds, true>},
    {"setUTCMilliseconds", SetComponent<C::Milliseconds, true>},
    {"getTime", DateGetTime},
    {"setTime", DateSetTime},
    {"getTimezoneOffset", DateGetTimezoneOffset},
    {"toString", DateToLocalText},
    {"toLocaleString", DateToLocalText},
    {"toGMTString", DateToUTCText},
    {"toUTCString", DateToUTCText},
    {"UTC", DateParse},
    {"parse", DateParse},
    {"valueOf", DateGetTime},
};

}  // namespace

const TJClassInfo TJDateObject::Class{"Date", &TJObject::Class, kDateMethods, {}, JCreate<TJDateObject>};

TJDateObject::TJDateObject(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory) {
  RegisterName(Class);
  KeepDotReads();
  double dateTime = 0.0;
  bool stored = false;
  if (!args || args->Count() == 0) {
    // The present, below.
  } else if (args->Count() == 1 && args->Item(0).IsNumeric()) {
    // Milliseconds to the nearest integer (halves to even).
    stored = MillisecondsToDateTime(std::nearbyint(args->Item(0).AsDouble()), dateTime) && SetFromUTC(dateTime);
  } else {
    stored = MillisecondsToDateTime(ParseOrUTC(*args), dateTime) && SetFromUTC(dateTime);
  }
  if (!stored) SetFromLocal(NowLocal());
}

const TDateTimeParts& TJDateObject::Decoded(bool utc) const {
  const double dateTime = utc ? value_ : LocalValue();
  if (!decodedValid_ || dateTime != decodedFrom_) {
    decoded_ = TDateTimeParts();
    decodedValid_ = DecodeDateTime(dateTime, decoded_);
    decodedFrom_ = dateTime;
  }
  return decoded_;
}

double TJDateObject::LocalValue() const { return value_ - TimeZoneOffset(); }

bool TJDateObject::SetFromLocal(double localDateTime) { return SetFromUTC(localDateTime + TimeZoneOffset()); }

bool TJDateObject::SetFromUTC(double utcDateTime) {
  if (!IsValidDateTime(utcDateTime)) return false;
  value_ = utcDateTime;
  return true;
}

void TJDateObject::ToString(const TJValue*, std::string& out) { out = FormatDateTimeText(LocalValue()); }

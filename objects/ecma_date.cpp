#include "objects/ecma_date.h"

#include <cmath>
#include <cstdint>

#include "support/datetime.h"

namespace {

// parse and UTC, one routine: milliseconds since 1970 of the present UTC
// time (no arguments), of the text read by the date reader and taken as UTC
// (one argument), or of the UTC components given (year, month from 0, day,
// hours, minutes, seconds, milliseconds; the missing ones from the present).
double MillisecondsOf(const TJValueList& args) {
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

}  // namespace

const TJMethodEntry TJDateObject::kMethods[] = {
    {"getFullYear", JMethod<&TJDateObject::GetComponent<TComponent::FullYear, false>>},
    {"setFullYear", JMethod<&TJDateObject::SetComponent<TComponent::FullYear, false>>},
    {"getYear", JMethod<&TJDateObject::GetComponent<TComponent::Year, false>>},
    {"setYear", JMethod<&TJDateObject::SetComponent<TComponent::Year, false>>},
    {"getMonth", JMethod<&TJDateObject::GetComponent<TComponent::Month, false>>},
    {"setMonth", JMethod<&TJDateObject::SetComponent<TComponent::Month, false>>},
    {"getDate", JMethod<&TJDateObject::GetComponent<TComponent::Date, false>>},
    {"setDate", JMethod<&TJDateObject::SetComponent<TComponent::Date, false>>},
    {"getDay", JMethod<&TJDateObject::GetComponent<TComponent::Day, false>>},
    {"getHours", JMethod<&TJDateObject::GetComponent<TComponent::Hours, false>>},
    {"setHours", JMethod<&TJDateObject::SetComponent<TComponent::Hours, false>>},
    {"getMinutes", JMethod<&TJDateObject::GetComponent<TComponent::Minutes, false>>},
    {"setMinutes", JMethod<&TJDateObject::SetComponent<TComponent::Minutes, false>>},
    {"getSeconds", JMethod<&TJDateObject::GetComponent<TComponent::Seconds, false>>},
    {"setSeconds", JMethod<&TJDateObject::SetComponent<TComponent::Seconds, false>>},
    {"getMilliseconds", JMethod<&TJDateObject::GetComponent<TComponent::Milliseconds, false>>},
    {"setMilliseconds", JMethod<&TJDateObject::SetComponent<TComponent::Milliseconds, false>>},
    {"getUTCFullYear", JMethod<&TJDateObject::GetComponent<TComponent::FullYear, true>>},
    {"setUTCFullYear", JMethod<&TJDateObject::SetComponent<TComponent::FullYear, true>>},
    {"getUTCYear", JMethod<&TJDateObject::GetComponent<TComponent::Year, true>>},
    {"setUTCYear", JMethod<&TJDateObject::SetComponent<TComponent::Year, true>>},
    {"getUTCMonth", JMethod<&TJDateObject::GetComponent<TComponent::Month, true>>},
    {"setUTCMonth", JMethod<&TJDateObject::SetComponent<TComponent::Month, true>>},
    {"getUTCDate", JMethod<&TJDateObject::GetComponent<TComponent::Date, true>>},
    {"setUTCDate", JMethod<&TJDateObject::SetComponent<TComponent::Date, true>>},
    {"getUTCDay", JMethod<&TJDateObject::GetComponent<TComponent::Day, true>>},
    {"getUTCHours", JMethod<&TJDateObject::GetComponent<TComponent::Hours, true>>},
    {"setUTCHours", JMethod<&TJDateObject::SetComponent<TComponent::Hours, true>>},
    {"getUTCMinutes", JMethod<&TJDateObject::GetComponent<TComponent::Minutes, true>>},
    {"setUTCMinutes", JMethod<&TJDateObject::SetComponent<TComponent::Minutes, true>>},
    {"getUTCSeconds", JMethod<&TJDateObject::GetComponent<TComponent::Seconds, true>>},
    {"setUTCSeconds", JMethod<&TJDateObject::SetComponent<TComponent::Seconds, true>>},
    {"getUTCMilliseconds", JMethod<&TJDateObject::GetComponent<TComponent::Milliseconds, true>>},
    {"setUTCMilliseconds", JMethod<&TJDateObject::SetComponent<TComponent::Milliseconds, true>>},
    {"getTime", JMethod<&TJDateObject::GetTime>},
    {"setTime", JMethod<&TJDateObject::SetTime>},
    {"getTimezoneOffset", JMethod<&TJDateObject::GetTimezoneOffset>},
    {"toString", JMethod<&TJDateObject::ToLocalText>},
    {"toLocaleString", JMethod<&TJDateObject::ToLocalText>},
    {"toGMTString", JMethod<&TJDateObject::ToUTCText>},
    {"toUTCString", JMethod<&TJDateObject::ToUTCText>},
    {"UTC", JMethod<&TJDateObject::ParseOrUTC>},
    {"parse", JMethod<&TJDateObject::ParseOrUTC>},
    {"valueOf", JMethod<&TJDateObject::GetTime>},
};

const TJClassInfo TJDateObject::Class = JClass<TJDateObject>({.name = "Date", .methods = kMethods});

TJDateObject::TJDateObject(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory, Class) {
  double dateTime = 0.0;
  bool stored = false;
  if (!args || args->Count() == 0) {
    // The present, below.
  } else if (args->Count() == 1 && args->Item(0).IsNumeric()) {
    // Milliseconds to the nearest integer (halves to even).
    stored = MillisecondsToDateTime(std::nearbyint(args->Item(0).AsDouble()), dateTime) && SetFromUTC(dateTime);
  } else {
    stored = MillisecondsToDateTime(MillisecondsOf(*args), dateTime) && SetFromUTC(dateTime);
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

// ---------------------------------------------------------------------------
// Methods

template <TJDateObject::TComponent C, bool Utc>
void TJDateObject::GetComponent(const TJValueList&, TJValue& result) {
  const TDateTimeParts parts = Decoded(Utc);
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
template <TJDateObject::TComponent C, bool Utc>
void TJDateObject::SetComponent(const TJValueList& args, TJValue&) {
  if (!args.Has(1)) return;
  TDateTimeParts parts = Decoded(Utc);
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
  if (Utc) {
    SetFromUTC(day + time);
  } else {
    SetFromLocal(day + time);
  }
}

void TJDateObject::ParseOrUTC(const TJValueList& args, TJValue& result) { result.SetDouble(MillisecondsOf(args)); }

// Milliseconds since 1970 counted on the local clock.
void TJDateObject::GetTime(const TJValueList&, TJValue& result) {
  result.SetDouble(DateTimeToMilliseconds(LocalValue()));
}

void TJDateObject::SetTime(const TJValueList& args, TJValue&) {
  if (!args.Has(1)) return;
  double dateTime = 0.0;
  if (MillisecondsToDateTime(args.Item(0).AsDouble(), dateTime)) SetFromUTC(dateTime);
}

// UTC minus local time in whole minutes (-540 where local time is 9 hours
// ahead).
void TJDateObject::GetTimezoneOffset(const TJValueList&, TJValue& result) {
  result.SetInteger(static_cast<int32_t>(std::lround(TimeZoneOffset() * 1440.0)));
}

void TJDateObject::ToLocalText(const TJValueList&, TJValue& result) {
  result.SetString(FormatDateTimeText(LocalValue()));
}

void TJDateObject::ToUTCText(const TJValueList&, TJValue& result) { result.SetString(FormatDateTimeText(Value())); }

/*
 * Converts date-times held as a double, in days since 1899-12-30 with the time of day as fraction,
 * to and from calendar parts, milliseconds since 1970 and regional text. Decoding first rounds to
 * whole milliseconds, so fractions that binary cannot hold exactly do no harm. Regional formats
 * are strftime patterns compiled into lists of pieces, and the same lists drive both FormatPieces
 * and TReader. The compiled formats sit in one slot shared by the whole program, filled from the
 * LC_TIME locale at first use unless SetRegionalFormats came earlier. A locale set after that
 * first use therefore has no effect on them.
 */
#include "support/datetime.h"

#include <langinfo.h>
#include <time.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/codepage.h"
#include "support/numconv.h"

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Day 25569 counted from 1899-12-30 is 1970-01-01.
constexpr int64_t kUnixEpochMs = 25569 * kMsPerDay;
// The valid range starts with 0001-01-01 and stops before 10000-01-01, so kEndMs itself is already
// outside.
constexpr int64_t kMinMs = -693593 * kMsPerDay;
constexpr int64_t kEndMs = 2958466 * kMsPerDay;
// How far past either end of the range a value still decodes: enough for the
// local view of any valid UTC value.
constexpr double kDecodeMargin = 3.0;

const char* const kMonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const kDayAbbreviations[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The fixed form of the C locale.
constexpr const char* kFixedShortDate = "%Y/%m/%d";
constexpr const char* kFixedLongTime = "%H:%M:%S";

// C++ division cuts towards zero, which would put times before the epoch on the wrong day: -1 /
// 86400000 is 0, but the day wanted is -1.
int64_t FloorDivide(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// a / b to the nearest integer, halves to the even one (b > 0).
int64_t DivideRoundingHalfEven(int64_t a, int64_t b) {
  // With the floor as quotient the remainder is never negative, so one test serves both signs:
  // -1500 by 1000 gives q = -2 and r = 500, a tie that stays at the even -2, while 1500 goes from
  // 1 up to 2.
  int64_t q = FloorDivide(a, b);
  int64_t r = a - q * b;
  if (2 * r > b || (2 * r == b && q % 2 != 0)) ++q;
  return q;
}

// The date-time as whole milliseconds since 1899-12-30; false outside the
// decodable range.
bool ToMilliseconds(double dateTime, int64_t& ms) {
  // Checked before the cast below, because converting a NaN, an infinity or a value too large for
  // int64_t is undefined.
  if (!std::isfinite(dateTime) || dateTime < kMinDateTime - kDecodeMargin ||
      dateTime > kEndDateTime + kDecodeMargin) {
    return false;
  }
  // Rounding rather than cutting restores the intended value: one second is 1/86400 of a day,
  // which has no exact binary form, yet comes out as 1000.
  ms = static_cast<int64_t>(std::nearbyint(dateTime * static_cast<double>(kMsPerDay)));
  return true;
}

// Days since 1970-01-01 of a Gregorian date and back.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March, so that the leap day is the last day of a year and month lengths
  // follow one formula. For 1970-01-01 the year becomes 1969, era 4, year 369 of it and day 306,
  // which is day 135080 of the era; 4 * 146097 + 135080 - 719468 is 0.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = FloorDivide(year, 400);
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int32_t& year, int32_t& month, int32_t& day) {
  days += 719468;
  const int64_t era = FloorDivide(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  // The corrections take out the leap days before the division by 365. On the last day of an era,
  // 146096, they leave 146096 - 100 + 4 - 1 = 145999 and thus year 399, where a plain division
  // would give 400.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Month 0 is March here, and 153 is the number of days in five months from March on; the same
  // formula run forwards then gives the day.
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = static_cast<int32_t>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  month = static_cast<int32_t>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  year = static_cast<int32_t>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table, so it must already be known to lie in 1 to 12.
int32_t DaysInMonth(int32_t year, int32_t month) {
  static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Folds ASCII letters only and does not depend on the locale.
char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// ---------------------------------------------------------------------------
// Regional formats compiled into pieces

enum class TField : uint8_t {
  // Text is a literal, and also marks the shorthand entries of kConversions, whose expansion is
  // compiled in their place.
  Text,
  Year,
  Year2,
  Month,
  MonthAbbr,
  MonthName,
  Day,
  DayAbbr,
  DayName,
  Hour,
  Hour12,
  Minute,
  Second,
  AmPm,
};

struct TPiece {
  TField field = TField::Text;
  bool padded = true;  // numbers: with a leading zero (four digits for Year)
  std::string text;    // Text: the literal
};
using TPieces = std::vector<TPiece>;

// The strftime conversions the formats understand.
struct TConversion {
  char letter;
  TField field;
  bool padded;
  const char* expansion;  // a shorthand for a pattern, or nullptr
};
const TConversion kConversions[] = {
    {'Y', TField::Year, true, nullptr},       {'G', TField::Year, true, nullptr},
    {'y', TField::Year2, true, nullptr},      {'g', TField::Year2, true, nullptr},
    {'m', TField::Month, true, nullptr},      {'d', TField::Day, true, nullptr},
    {'e', TField::Day, false, nullptr},       {'b', TField::MonthAbbr, true, nullptr},
    {'h', TField::MonthAbbr, true, nullptr},  {'B', TField::MonthName, true, nullptr},
    {'a', TField::DayAbbr, true, nullptr},    {'A', TField::DayName, true, nullptr},
    {'H', TField::Hour, true, nullptr},       {'k', TField::Hour, false, nullptr},
    {'I', TField::Hour12, true, nullptr},     {'l', TField::Hour12, false, nullptr},
    {'M', TField::Minute, true, nullptr},     {'S', TField::Second, true, nullptr},
    {'p', TField::AmPm, true, nullptr},       {'P', TField::AmPm, true, nullptr},
    {'D', TField::Text, true, "%m/%d/%y"},    {'F', TField::Text, true, "%Y-%m-%d"},
    {'T', TField::Text, true, "%H:%M:%S"},    {'R', TField::Text, true, "%H:%M"},
    {'r', TField::Text, true, "%I:%M:%S %p"},
};

// Literal text arrives a byte at a time, so neighbours are joined into one piece. This keeps a
// multi-byte character whole and lets the reader match a literal in one comparison.
void AppendText(TPieces& pieces, std::string_view text) {
  if (pieces.empty() || pieces.back().field != TField::Text) pieces.push_back(TPiece{});
  pieces.back().text.append(text);
}

bool IsFormatFlag(char c) { return c == '-' || c == '_' || c == '0' || c == '^' || c == '#'; }

// Appends to the pieces already there, which lets a shorthand such as %T expand in the middle of a
// pattern. "%Y/%m" becomes Year, the literal "/" and Month.
void CompilePattern(std::string_view pattern, TPieces& pieces) {
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i++];
    if (c != '%') {
      AppendText(pieces, std::string_view(&c, 1));
      continue;
    }
    // Flags, a width and the E / O modifiers; only "-" (no padding) matters.
    bool padded = true;
    while (i < pattern.size() && IsFormatFlag(pattern[i])) {
      if (pattern[i] == '-') padded = false;
      ++i;
    }
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') ++i;
    if (i < pattern.size() && (pattern[i] == 'E' || pattern[i] == 'O')) ++i;
    // A pattern that ends inside a conversion loses that conversion.
    if (i >= pattern.size()) break;
    char letter = pattern[i++];
    if (letter == '%') {
      AppendText(pieces, "%");
    } else if (letter == 'n' || letter == 't') {
      // A blank stands in for the line break or tab; when reading, it matches any run of blanks,
      // even none.
      AppendText(pieces, " ");
    } else {
      // A letter that is not in the table adds no piece, so its conversion leaves no trace in the
      // output and asks for nothing in a reading.
      for (const TConversion& conversion : kConversions) {
        if (conversion.letter != letter) continue;
        if (conversion.expansion) {
          // The recursion goes one level deep, since the expansions in the table use no shorthand
          // themselves.
          CompilePattern(conversion.expansion, pieces);
        } else {
          // Padding needs the consent of both the pattern and the table: "%-d" and "%e" each write
          // day 5 as "5", "%d" writes "05".
          pieces.push_back(TPiece{conversion.field, padded && conversion.padded, std::string()});
        }
        break;
      }
    }
  }
}

// Day names are left out on purpose of what counts as a date field: they add nothing to the date,
// so they must not make a piece required.
bool IsDateField(TField field) {
  return field == TField::Year || field == TField::Year2 || field == TField::Month || field == TField::MonthAbbr ||
         field == TField::MonthName || field == TField::Day;
}

// The formats in use, compiled once.
struct TActiveFormats {
  TRegionalFormats formats;
  TPieces date;
  TPieces time;
  // The last piece a reading must reach; what follows may be left out.
  int32_t dateLastRequired = -1;
  int32_t timeLastRequired = -1;
};

// Marks how far a reading has to get. "%H:%M:%S" gives the pieces 0 to 4 with the minute at 2, so
// "12:30" is a complete time; "%Y/%m/%d" requires everything up to the day at 4. Where no such
// field occurs the mark stays -1 and the readers' own checks for missing values refuse the text.
TActiveFormats Compile(const TRegionalFormats& formats) {
  TActiveFormats active;
  active.formats = formats;
  CompilePattern(formats.shortDate, active.date);
  CompilePattern(formats.longTime, active.time);
  for (size_t i = 0; i < active.date.size(); ++i) {
    if (IsDateField(active.date[i].field)) active.dateLastRequired = static_cast<int32_t>(i);
  }
  // A time needs hours and minutes; seconds may be left out.
  for (size_t i = 0; i < active.time.size(); ++i) {
    if (active.time[i].field == TField::Minute) active.timeLastRequired = static_cast<int32_t>(i);
  }
  return active;
}

// A static inside a function is built on first call, so the slot can be used whatever the order in
// which other globals are initialised.
std::optional<TActiveFormats>& ActiveSlot() {
  static std::optional<TActiveFormats> active;
  return active;
}

// The reference points into the slot. Don't keep it, or anything taken from it, across a
// SetRegionalFormats, which replaces the contents.
const TActiveFormats& Active() {
  std::optional<TActiveFormats>& active = ActiveSlot();
  if (!active) active.emplace(Compile(LocaleRegionalFormats()));
  return *active;
}

// Locale texts in the active code page (they differ only when a UTF-8 locale
// runs with the Shift_JIS code page forced).
std::string FromLocaleText(const char* text) {
  // A null pointer gives an empty text, which LocaleRegionalFormats takes as "keep the default".
  if (!text) return std::string();
  const char* codeset = nl_langinfo(CODESET);
  if (codeset && std::strcmp(codeset, "UTF-8") == 0 && platform::ActiveCodePage() == platform::kCodePageShiftJis) {
    return platform::WideToAnsi(platform::Utf8ToWide(text));
  }
  return text;
}

bool IsCLocaleName(std::string_view name) { return name == "C" || name == "POSIX" || name.starts_with("C."); }

// --- Formatting

std::string Number(int32_t value, int width) {
  // The width is a minimum, so a longer number is written whole. The longest int32_t has 11
  // characters, which leaves room for the terminator.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

// Month and weekday index the name arrays unchecked, so the parts must come from a DecodeDateTime
// that succeeded.
void FormatPieces(const TPieces& pieces, const TRegionalFormats& formats, const TDateTimeParts& parts,
                  std::string& out) {
  for (const TPiece& piece : pieces) {
    const int width = piece.padded ? 2 : 1;
    switch (piece.field) {
      case TField::Text: out += piece.text; break;
      case TField::Year: out += Number(parts.year, piece.padded ? 4 : 1); break;
      // Two digits whatever the padding flag says: 2005 gives "05".
      case TField::Year2: out += Number(parts.year % 100, 2); break;
      case TField::Month: out += Number(parts.month, width); break;
      case TField::MonthAbbr: out += formats.monthAbbreviations[parts.month - 1]; break;
      case TField::MonthName: out += formats.monthNames[parts.month - 1]; break;
      case TField::Day: out += Number(parts.day, width); break;
      case TField::DayAbbr: out += formats.dayAbbreviations[parts.dayOfWeek]; break;
      case TField::DayName: out += formats.dayNames[parts.dayOfWeek]; break;
      case TField::Hour: out += Number(parts.hour, width); break;
      // Both midnight and noon are written as 12, and 15 becomes 3; the AmPm piece tells the
      // halves of the day apart.
      case TField::Hour12: out += Number(parts.hour % 12 == 0 ? 12 : parts.hour % 12, width); break;
      case TField::Minute: out += Number(parts.minute, width); break;
      case TField::Second: out += Number(parts.second, width); break;
      case TField::AmPm: out += parts.hour < 12 ? formats.am : formats.pm; break;
    }
  }
}

// --- Reading

struct TReading {
  // -1 means that the part was not read. Seconds start at 0 instead, because a time may leave them
  // out.
  int32_t year = -1;
  int32_t yearDigits = 0;
  int32_t month = -1;
  int32_t day = -1;
  int32_t hour = -1;
  int32_t minute = -1;
  int32_t second = 0;
  enum : uint8_t { kNoMarker, kAm, kPm } marker = kNoMarker;
};

// Walks once through a text along the compiled pieces and collects the numbers it finds; a date
// and the time after it are read by one reader from one running position. It only holds a view of
// the text and a reference to the formats, so both must outlive it. Ranges are not checked here
// but by ComposeTime and TryEncodeDate.
class TReader {
 public:
  TReader(std::string_view text, const TActiveFormats& active) : text_(text), active_(active) {}

  // The pieces in order; after the last required one, a piece that does not
  // match ends the reading there (the rest of the format is left out).
  bool ReadPieces(const TPieces& pieces, int32_t lastRequired) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      size_t start = pos_;
      if (ReadPiece(pieces[i])) continue;
      if (static_cast<int32_t>(i) <= lastRequired) return false;
      // Going back matters because ReadPiece skips blanks before it fails. If the format goes on
      // with " (" after the day and the text with " 12:30", the blank must still be there for
      // AtBlank to find.
      pos_ = start;
      return true;
    }
    return true;
  }

  // A time, then an optional AM/PM text, then the end of the text.
  bool ReadTime() {
    if (!ReadPieces(active_.time, active_.timeLastRequired)) return false;
    // Catches a format that has no hour or no minute piece at all.
    if (reading_.hour < 0 || reading_.minute < 0) return false;
    SkipBlanks();
    // Takes the marker when the format has none or when the reading stopped before it: with
    // "%I:%M:%S %p", "3:05 PM" ends at the missing seconds and gets its PM here.
    if (reading_.marker == TReading::kNoMarker) ReadMarker();
    return AtEnd();
  }

  // Moves past blanks as a side effect, so AtBlank has to be asked first.
  bool AtEnd() {
    SkipBlanks();
    return pos_ == text_.size();
  }

  // The white space that separates a date from its time.
  bool AtBlank() const { return pos_ < text_.size() && IsBlank(text_[pos_]); }

  TReading& Reading() { return reading_; }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }

  bool ReadPiece(const TPiece& piece) {
    // Blanks are skipped here and trimmed from the literals, so the spacing of a text need not
    // agree with that of the format.
    SkipBlanks();
    switch (piece.field) {
      case TField::Text: return ReadLiteral(TrimBlanks(piece.text));
      case TField::Year:
      // Both year forms accept one to four digits. The count is kept because FullYear treats "24"
      // as a short year but "0024" as the year 24.
      case TField::Year2: return ReadNumber(4, reading_.year, &reading_.yearDigits);
      case TField::Month: return ReadNumber(2, reading_.month, nullptr);
      case TField::MonthAbbr:
      case TField::MonthName: return ReadMonthName();
      case TField::Day: return ReadNumber(2, reading_.day, nullptr);
      case TField::DayAbbr:
      case TField::DayName: ReadDayName(); return true;  // a day name may be left out
      case TField::Hour:
      // Both hour forms fill the same field; ComposeTime brings in the marker afterwards, since it
      // may stand before or after the hour.
      case TField::Hour12: return ReadNumber(2, reading_.hour, nullptr);
      case TField::Minute: return ReadNumber(2, reading_.minute, nullptr);
      case TField::Second: return ReadNumber(2, reading_.second, nullptr);
      case TField::AmPm: ReadMarker(); return true;  // may be left out
    }
    return false;
  }

  bool ReadLiteral(std::string_view literal) {
    if (literal.empty()) return true;
    // When less text remains than the literal needs, the sizes differ and the comparison fails.
    if (!EqualIgnoringCase(text_.substr(pos_, literal.size()), literal)) return false;
    pos_ += literal.size();
    return true;
  }

  // The limit on digits lets formats without separators work: "%Y%m%d" splits "20240506" into
  // 2024, 5 and 6. It also keeps the number far from overflow. Without a digit the value stays as
  // it was.
  bool ReadNumber(int maxDigits, int32_t& value, int32_t* digits) {
    int count = 0;
    int32_t number = 0;
    while (count < maxDigits && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      number = number * 10 + (text_[pos_++] - '0');
      ++count;
    }
    if (count == 0) return false;
    value = number;
    if (digits) *digits = count;
    return true;
  }

  // The length of the longest name matched at the position, and its index.
  template <size_t N>
  void MatchLongest(const std::array<std::string, N>& names, size_t& bestLength, int32_t& best) {
    // Only a strictly longer name replaces the best one, so at equal length the earlier list wins,
    // and an empty name never matches. "June" must beat "Jun", or its "e" would be left over and
    // spoil the rest of the reading.
    for (size_t i = 0; i < N; ++i) {
      std::string_view name = TrimBlanks(names[i]);
      if (name.size() > bestLength && EqualIgnoringCase(text_.substr(pos_, name.size()), name)) {
        bestLength = name.size();
        best = static_cast<int32_t>(i);
      }
    }
  }

  // English names are accepted beside those of the formats in use. The local lists come first and
  // so win a tie.
  bool ReadMonthName() {
    size_t length = 0;
    int32_t month = -1;
    MatchLongest(active_.formats.monthNames, length, month);
    MatchLongest(active_.formats.monthAbbreviations, length, month);
    MatchLongest(English().monthNames, length, month);
    MatchLongest(English().monthAbbreviations, length, month);
    if (month < 0) return false;
    reading_.month = month + 1;
    pos_ += length;
    return true;
  }

  // The day found is dropped, never compared with the date. Without a match the length stays 0 and
  // the position does not move.
  void ReadDayName() {
    size_t length = 0;
    int32_t day = -1;
    MatchLongest(active_.formats.dayNames, length, day);
    MatchLongest(active_.formats.dayAbbreviations, length, day);
    MatchLongest(English().dayNames, length, day);
    MatchLongest(English().dayAbbreviations, length, day);
    pos_ += length;
  }

  // Index 0 is AM and 1 is PM in both lists. Without a match neither the marker nor the position
  // changes, so an absent marker is no error.
  void ReadMarker() {
    const std::array<std::string, 2> local{active_.formats.am, active_.formats.pm};
    const std::array<std::string, 2>& english = EnglishMarkers();
    size_t length = 0;
    int32_t which = -1;
    MatchLongest(local, length, which);
    MatchLongest(english, length, which);
    if (which < 0) return;
    reading_.marker = which == 0 ? TReading::kAm : TReading::kPm;
    pos_ += length;
  }

  // A default-constructed TRegionalFormats holds the English names; one copy is built at first use
  // and shared by the readers.
  static const TRegionalFormats& English() {
    static const TRegionalFormats fixed;
    return fixed;
  }
  static const std::array<std::string, 2>& EnglishMarkers() {
    static const std::array<std::string, 2> markers{English().am, English().pm};
    return markers;
  }

  std::string_view text_;
  size_t pos_ = 0;
  const TActiveFormats& active_;
  TReading reading_;
};

// Hours with an AM/PM text count from 1 to 12.
bool ComposeTime(const TReading& reading, double& time) {
  int32_t hour = reading.hour;
  if (reading.marker != TReading::kNoMarker) {
    if (hour > 12) return false;
    // 12 AM thus becomes 0, 12 PM goes to 0 and back to 12, and 3 PM becomes 15.
    if (hour == 12) hour = 0;
    if (reading.marker == TReading::kPm) hour += 12;
  }
  return TryEncodeTime(hour, reading.minute, reading.second, 0, time);
}

// A year of one or two digits lies in the hundred years from 50 before the
// present year on.
int32_t FullYear(int32_t year, int32_t digits) {
  // Three or four digits are taken literally. In 2024 the window runs from 1974 to 2073, so 73
  // gives 2073 and 74 gives 1974; in 2080 it starts at 2030, and 5 gives 2105.
  if (digits > 2) return year;
  TDateTimeParts now;
  DecodeDateTime(NowLocal(), now);
  int32_t full = now.year / 100 * 100 + year;
  if (full < now.year - 50) full += 100;
  if (full >= now.year + 50) full -= 100;
  return full;
}

// The pieces of the fallback reading: the text between runs of commas,
// colons and white space (an empty piece where a run begins or ends the text).
std::vector<std::string_view> SplitAtSeparators(std::string_view text) {
  // "May 6, 2024 12:30" splits into "May", "6", "2024", "12" and "30". The pieces are views into
  // the text, and there is always at least one, even for an empty text.
  auto isSeparator = [](char c) { return c == ',' || c == ':' || c == ' ' || (c >= '\t' && c <= '\r'); };
  std::vector<std::string_view> pieces;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (!isSeparator(text[i])) {
      ++i;
      continue;
    }
    pieces.push_back(text.substr(start, i - start));
    while (i < text.size() && isSeparator(text[i])) ++i;
    start = i;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

// ---------------------------------------------------------------------------
// Calendar arithmetic

bool IsValidDateTime(double dateTime) {
  int64_t ms = 0;
  // Narrower than what ToMilliseconds accepts, which includes the margin. The test uses the
  // rounded value, so a time that rounds up to 10000-01-01 is invalid.
  return ToMilliseconds(dateTime, ms) && ms >= kMinMs && ms < kEndMs;
}

bool TryEncodeDate(int32_t year, int32_t month, int32_t day, double& date) {
  // The month is tested before DaysInMonth uses it as an index. On failure the caller's date is
  // left as it was.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  date = static_cast<double>(DaysFromCivil(year, month, day)) + kUnixEpochDateTime;
  return true;
}

// The result lies from 0 up to but not including 1, so it can be added to a date: 18:00 is
// 64800000 ms, or 0.75. A leap second, 60, is refused.
bool TryEncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond, double& time) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || millisecond < 0 ||
      millisecond >= 1000) {
    return false;
  }
  const int64_t ms = ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
  time = static_cast<double>(ms) / static_cast<double>(kMsPerDay);
  return true;
}

bool DecodeDateTime(double dateTime, TDateTimeParts& parts) {
  int64_t ms = 0;
  if (!ToMilliseconds(dateTime, ms)) return false;
  // The time of day always runs forward from midnight, before day 0 as well: -0.25 is -21600000
  // ms, so the day is -1 and 64800000 ms remain, which is 1899-12-29 18:00.
  const int64_t days = FloorDivide(ms, kMsPerDay);
  int64_t msOfDay = ms - days * kMsPerDay;
  CivilFromDays(days - static_cast<int64_t>(kUnixEpochDateTime), parts.year, parts.month, parts.day);
  parts.millisecond = static_cast<int32_t>(msOfDay % 1000);
  msOfDay /= 1000;
  parts.second = static_cast<int32_t>(msOfDay % 60);
  msOfDay /= 60;
  parts.minute = static_cast<int32_t>(msOfDay % 60);
  parts.hour = static_cast<int32_t>(msOfDay / 60);
  // Day 0, 1899-12-30, was a Saturday.
  parts.dayOfWeek = static_cast<int32_t>((days % 7 + 7 + 6) % 7);
  return true;
}

// ---------------------------------------------------------------------------
// The clock

double TimeZoneOffset() {
  // localtime_r is not bound to look at TZ again, so tzset makes a changed zone count.
  tzset();
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // tm_gmtoff is positive east of Greenwich and the sign is turned, so this is what must be added
  // to local time to get UTC: nine hours ahead gives -540 minutes, or -0.375.
  const double minutes = std::round(-static_cast<double>(local.tm_gmtoff) / 60.0);
  return minutes / 1440.0;
}

double NowLocal() {
  tzset();
  struct timespec now {};
  // One reading of the clock supplies both the seconds and the milliseconds, so they belong to the
  // same instant.
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  double date = 0.0;
  double time = 0.0;
  TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
  // tm_sec can be 60 in a leap second, which TryEncodeTime would refuse, leaving the time at
  // midnight.
  TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int32_t>(now.tv_nsec / 1000000),
                time);
  return date + time;
}

double NowUTC() { return NowLocal() + TimeZoneOffset(); }

// ---------------------------------------------------------------------------
// Milliseconds since 1970

double DateTimeToMilliseconds(double dateTime) {
  int64_t ms = 0;
  if (!ToMilliseconds(dateTime, ms)) return 0.0;
  // The result is a whole number of seconds: 1500 ms after the epoch gives 2000, and so does 2500.
  // An undecodable value gives 0, the same as 1970-01-01 itself.
  return static_cast<double>(DivideRoundingHalfEven(ms - kUnixEpochMs, 1000)) * 1000.0;
}

bool MillisecondsToDateTime(double milliseconds, double& dateTime) {
  if (!std::isfinite(milliseconds)) return false;
  const double seconds = std::nearbyint(milliseconds / 1000.0);  // halves to even
  constexpr double kSecondsLimit = 4e11;  // far beyond the range either way
  // Bounds the value before the cast and the multiplication by 1000, so neither can overflow; the
  // exact range is tested on the milliseconds below.
  if (std::fabs(seconds) > kSecondsLimit) return false;
  const int64_t ms = static_cast<int64_t>(seconds) * 1000 + kUnixEpochMs;
  if (ms < kMinMs || ms >= kEndMs) return false;
  dateTime = static_cast<double>(ms) / static_cast<double>(kMsPerDay);
  return true;
}

// ---------------------------------------------------------------------------
// Names

std::string_view MonthAbbreviation(int32_t month) {
  return month >= 1 && month <= 12 ? kMonthAbbreviations[month - 1] : "";
}

std::string_view DayAbbreviation(int32_t dayOfWeek) {
  return dayOfWeek >= 0 && dayOfWeek <= 6 ? kDayAbbreviations[dayOfWeek] : "";
}

// Wants a whole English name or its three-letter form in any letter case. Anything else, "Sept" or
// a number included, counts as January.
int32_t MonthNumber(std::string_view name) {
  for (int32_t i = 0; i < 12; ++i) {
    if (EqualIgnoringCase(name, kMonthAbbreviations[i])) return i + 1;
  }
  for (int32_t i = 0; i < 12; ++i) {
    if (EqualIgnoringCase(name, kMonthNames[i])) return i + 1;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Regional formats

TRegionalFormats::TRegionalFormats() : shortDate(kFixedShortDate), longTime(kFixedLongTime), am("AM"), pm("PM") {
  // Fills in the English texts, so each name has a value even where a locale supplies none.
  for (size_t i = 0; i < 12; ++i) {
    monthAbbreviations[i] = kMonthAbbreviations[i];
    monthNames[i] = kMonthNames[i];
  }
  for (size_t i = 0; i < 7; ++i) {
    dayAbbreviations[i] = kDayAbbreviations[i];
    dayNames[i] = kDayNames[i];
  }
}

TRegionalFormats LocaleRegionalFormats() {
  TRegionalFormats formats;
  // A null second argument only asks for the current setting and changes nothing.
  const char* name = std::setlocale(LC_TIME, nullptr);
  // The C locale has a date format of its own, month first with a two-digit year; returning here
  // keeps the fixed year-first form instead.
  if (!name || IsCLocaleName(name)) return formats;
  // A text the locale leaves empty keeps the fixed form's.
  auto read = [](nl_item item, std::string& into) {
    std::string text = FromLocaleText(nl_langinfo(item));
    if (!text.empty()) into = std::move(text);
  };
  static const nl_item kMonthAbbreviationItems[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                                      ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  static const nl_item kMonthNameItems[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                              MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  static const nl_item kDayAbbreviationItems[7] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
  static const nl_item kDayNameItems[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
  read(D_FMT, formats.shortDate);
  read(T_FMT, formats.longTime);
  for (size_t i = 0; i < 12; ++i) {
    read(kMonthAbbreviationItems[i], formats.monthAbbreviations[i]);
    read(kMonthNameItems[i], formats.monthNames[i]);
  }
  for (size_t i = 0; i < 7; ++i) {
    read(kDayAbbreviationItems[i], formats.dayAbbreviations[i]);
    read(kDayNameItems[i], formats.dayNames[i]);
  }
  read(AM_STR, formats.am);
  read(PM_STR, formats.pm);
  return formats;
}

const TRegionalFormats& RegionalFormats() { return Active().formats; }

// Compile copies the formats before the slot is replaced, so the reference that RegionalFormats
// returns may be passed back in.
void SetRegionalFormats(const TRegionalFormats& formats) { ActiveSlot().emplace(Compile(formats)); }

std::string FormatDateTimeText(double dateTime) {
  TDateTimeParts parts;
  if (!DecodeDateTime(dateTime, parts)) return std::string();
  const TActiveFormats& active = Active();
  std::string text;
  FormatPieces(active.date, active.formats, parts, text);
  // Midnight is written as a date alone. Milliseconds do not count, so half a second past midnight
  // also shows no time.
  if (parts.hour != 0 || parts.minute != 0 || parts.second != 0) {
    text += ' ';
    FormatPieces(active.time, active.formats, parts, text);
  }
  return text;
}

// The date is required and a time may follow after a blank; with "%Y/%m/%d" and "%H:%M:%S",
// "2024/5/6 3:05 PM" gives 15:05 on that day. The result is written only when the whole text has
// been understood.
bool TryReadRegionalDateTime(std::string_view text, double& dateTime) {
  const TActiveFormats& active = Active();
  TReader reader(text, active);
  if (!reader.ReadPieces(active.date, active.dateLastRequired)) return false;
  const TReading& reading = reader.Reading();
  if (reading.year < 0 || reading.month < 0 || reading.day < 0) return false;
  double time = 0.0;
  // Must come before AtEnd, which skips the very blank this looks for.
  const bool blank = reader.AtBlank();
  if (!reader.AtEnd()) {
    if (!blank || !reader.ReadTime() || !ComposeTime(reading, time)) return false;
  }
  double date = 0.0;
  if (!TryEncodeDate(FullYear(reading.year, reading.yearDigits), reading.month, reading.day, date)) return false;
  dateTime = date + time;
  return true;
}

bool TryReadRegionalTime(std::string_view text, double& time) {
  TReader reader(text, Active());
  return reader.ReadTime() && ComposeTime(reader.Reading(), time);
}

double ParseDateText(std::string_view text) {
  // Only blanks: a tab or a line break at either end stays and counts as a
  // separator of the pieces below.
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);

  double result = 0.0;
  if (TryReadRegionalDateTime(text, result)) return result;

  const double now = NowLocal();
  TDateTimeParts parts;
  DecodeDateTime(now, parts);
  // The fallback order is fixed: month name, day, year, then hour, minute, second and millisecond.
  // Parts that are absent or no integers keep the value of the present moment, so "May 6, 2024
  // 12:30" takes its seconds from the clock, and fewer than three pieces give the present time.
  const std::vector<std::string_view> pieces = SplitAtSeparators(text);
  // Piece n (counted from 1) into the component when it is an integer.
  auto take = [&pieces](size_t n, int32_t& component) {
    int32_t value = 0;
    if (TryStrToInt(pieces[n - 1], value)) component = value;
  };
  if (pieces.size() >= 3) {
    take(3, parts.year);
    parts.month = MonthNumber(pieces[0]);
    take(2, parts.day);
    int32_t* const timeParts[] = {&parts.hour, &parts.minute, &parts.second, &parts.millisecond};
    // Pieces after the seventh are ignored.
    for (size_t n = 4; n <= pieces.size() && n <= 7; ++n) take(n, *timeParts[n - 4]);
  }
  double date = 0.0;
  // An impossible date falls back to the present moment, an impossible time only to midnight of
  // the date read, so the caller always gets a value and no sign of failure.
  if (!TryEncodeDate(parts.year, parts.month, parts.day, date)) return now;
  double time = 0.0;
  if (!TryEncodeTime(parts.hour, parts.minute, parts.second, parts.millisecond, time)) return date;
  return date + time;
}

#include "objects/ecma_string.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/ecma_fast_paths.h"
#include "objects/ecma_array.h"
#include "objects/ecma_regexp.h"
#include "platform/codepage.h"
#include "support/jconvert.h"
#include "support/numconv.h"

namespace {

// Writing a length above this raises the length error instead of trying to
// allocate a text of that size.
constexpr int32_t kMaxTextLength = 256 * 1024 * 1024;
// Bytes that a longer length adds.
constexpr char kPadByte = ' ';

// Property names match without regard to case. Both properties are spelt
// in lower-case letters, which a byte matches in either case exactly when it
// equals them with the lower-case bit set.
bool IsPropertyName(std::string_view name, std::string_view property) {
  if (name.size() != property.size()) return false;
  unsigned difference = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    difference |= (static_cast<unsigned char>(name[i]) | 0x20u) ^ static_cast<unsigned char>(property[i]);
  }
  return difference == 0;
}

int32_t ClampedLength(size_t size) { return static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)); }

// The number of bytes of the character that starts at text[i] in the active
// code page: 1, or the lead byte with its trail bytes (as many as are there).
size_t CharWidth(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (!platform::IsLeadByte(lead)) return 1;
  if (platform::ActiveCodePage() == platform::kCodePageShiftJis) return i + 1 < text.size() ? 2 : 1;
  // UTF-8: the lead byte tells the length; stop at the first byte that is no
  // continuation byte.
  const size_t expected = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  size_t width = 1;
  while (width < expected && i + width < text.size() &&
         (static_cast<unsigned char>(text[i + width]) & 0xC0) == 0x80) {
    ++width;
  }
  return width;
}

// 1-based byte positions first to last inclusive, taken while they lie
// within the text: nothing when first lies before the text or last before first.
std::string_view BytesBetween(std::string_view text, int64_t first, int64_t last) {
  const auto length = static_cast<int64_t>(text.size());
  if (first < 1 || first > length || last < first) return {};
  last = std::min(last, length);
  return text.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
}

// The one-byte texts, made once per thread and shared by every charAt result
// and index read (values count their references without locking, so each
// thread has its own).
const TJValue& OneByteText(unsigned char byte) {
  thread_local const std::array<TJValue, 256> texts = [] {
    std::array<TJValue, 256> made;
    for (size_t i = 0; i < made.size(); ++i) made[i].SetString(std::string(1, static_cast<char>(i)));
    return made;
  }();
  return texts[byte];
}

// The text of a string argument in place, else its string form kept in
// converted.
std::string_view TextArgument(const TJValue& argument, std::string& converted) {
  if (argument.IsString()) return argument.StringValue();
  converted = argument.AsString();
  return converted;
}

// --- The methods that read nothing but the text, on a text value: a String
// object's methods of the same names run them on its own text, and the
// engine on a string value itself (TJValueMethodRoutine).

int32_t IntegerOf(const TJValue& argument) {
  return argument.IsInteger() ? argument.IntegerValue() : argument.AsInteger();
}

// The byte charAt and charCodeAt choose, or -1 for none.
int ChosenByte(std::string_view text, int32_t index) {
  // A negative index means the first byte, which the empty text lacks.
  if (text.empty() || index >= ClampedLength(text.size())) return -1;
  return static_cast<unsigned char>(text[static_cast<size_t>(std::max(index, 0))]);
}

void CharAtOfText(const TJValue& text, const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  const int byte = ChosenByte(text.StringValue(), IntegerOf(args.Item(0)));
  if (byte < 0) {
    result.SetString(std::string());
  } else {
    result = OneByteText(static_cast<unsigned char>(byte));
  }
}

void CharCodeAtOfText(const TJValue& text, const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  const int byte = ChosenByte(text.StringValue(), IntegerOf(args.Item(0)));
  if (byte < 0) {
    result.SetNaN();
  } else {
    result.SetInteger(byte);
  }
}

void IndexOfText(const TJValue& text, const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  std::string converted;
  const std::string_view search = TextArgument(args.Item(0), converted);
  const int32_t start = args.Has(2) ? std::max(IntegerOf(args.Item(1)), 0) : 0;
  const size_t found = search.empty() ? std::string::npos : text.StringValue().find(search, static_cast<size_t>(start));
  result.SetInteger(found == std::string::npos ? -1 : ClampedLength(found));
}

// result := a part of the text (a view into it). A part of half the text or
// more shares the text's bytes; a smaller one is copied: kept alone it would
// hold the whole text, and a text still being built on would have to copy
// itself whole at its next append, for every small part taken of it.
void SetPartOfText(const TJValue& text, std::string_view part, TJValue& result) {
  if (2 * part.size() >= text.StringValue().size()) {
    result.SetStringPart(text, part);
  } else {
    result.SetString(part);
  }
}

void SubstrOfText(const TJValue& text, const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  const std::string_view whole = text.StringValue();
  const auto length = static_cast<int64_t>(whole.size());
  int64_t start = IntegerOf(args.Item(0));
  if (start < 0) start += length;
  start = std::max<int64_t>(start, 0);
  const int64_t count = args.Has(2) ? IntegerOf(args.Item(1)) : length - start;
  if (start >= length || count < 0) {
    result.SetString(std::string());
    return;
  }
  SetPartOfText(text, whole.substr(static_cast<size_t>(start), static_cast<size_t>(count)), result);
}

// slice and substring read their start and optional end alike (negative
// positions count from the end); only slice includes the byte at the end.
std::string_view TextBetween(std::string_view text, const TJValueList& args, bool endIncluded) {
  const auto length = static_cast<int64_t>(text.size());
  const int64_t start = IntegerOf(args.Item(0));
  const int64_t first = start < 0 ? length + start + 1 : start + 1;
  int64_t last = length;
  if (args.Has(2)) {
    const int64_t end = IntegerOf(args.Item(1));
    last = (end < 0 ? length + end : end) + (endIncluded ? 1 : 0);
  }
  return BytesBetween(text, first, last);
}

void SliceOfText(const TJValue& text, const TJValueList& args, TJValue& result) {
  if (args.Has(1)) SetPartOfText(text, TextBetween(text.StringValue(), args, true), result);
}

void SubstringOfText(const TJValue& text, const TJValueList& args, TJValue& result) {
  if (args.Has(1)) SetPartOfText(text, TextBetween(text.StringValue(), args, false), result);
}

// --- Conversions of the whole text, one routine per method.

// A conversion of the whole text, on a text value (the arguments are ignored).
template <std::string (*Convert)(std::string_view)>
void ConvertedText(const TJValue& text, const TJValueList&, TJValue& result) {
  result.SetString(Convert(text.StringValue()));
}

std::string SjisTo(TKanjiCode target, const std::string& sjis) {
  if (target == kcJis) return SjisToJis(sjis);
  return target == kcEuc ? SjisToEuc(sjis) : sjis;
}

// A text of well-formed UTF-8 is in the encoding of its own under code page
// 65001, which the guess of ConvertCode would take for JIS, EUC-JP or
// Shift_JIS and garble. Its characters of CP932 (JIS X 0208 and the half-width
// katakana) convert as Shift_JIS would; every other character keeps its bytes,
// as the conversions keep what they do not recognise (JIS text returns to
// single bytes before them). Empty when the text is not such UTF-8.
std::string Utf8ToKanjiCode(std::string_view text, TKanjiCode target) {
  const std::u16string wide = platform::Utf8ToWide(text);
  std::string out;
  std::string sjis;  // the run of convertible characters not yet converted
  bool doubleByte = false;  // whether that run ends in a double-byte character
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t unit = wide[i];
    if (unit >= 0xDC80 && unit <= 0xDCFF) return {};  // a byte that is no UTF-8
    const uint16_t code = platform::Cp932CodeOf(unit);
    if (unit < 0x80 || code != 0) {
      if (unit < 0x80) sjis += static_cast<char>(unit);
      if (code >= 0x100) sjis += static_cast<char>(code >> 8);
      if (code != 0) sjis += static_cast<char>(code & 0xFF);
      doubleByte = unit >= 0x80;
      continue;
    }
    out += SjisTo(target, sjis);
    if (target == kcJis && doubleByte) out += kJisEnterSingleByte;
    sjis.clear();
    doubleByte = false;
    const size_t length = (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size()) ? 2 : 1;
    out += platform::WideToUtf8(std::u16string_view(wide).substr(i, length));
    i += length - 1;
  }
  return out + SjisTo(target, sjis);
}

bool HasHighBytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

template <TKanjiCode Target>
std::string ToKanjiCode(std::string_view text) {
  if (platform::ActiveCodePage() == platform::kCodePageUtf8 && HasHighBytes(text)) {
    std::string converted = Utf8ToKanjiCode(text, Target);
    if (!converted.empty()) return converted;
  }
  return ConvertCode(text, Target);
}

std::string AnsiToUtf8(std::string_view text) { return platform::WideToUtf8(platform::AnsiToWide(text)); }

std::string Utf8ToAnsi(std::string_view text) { return platform::WideToAnsi(platform::Utf8ToWide(text)); }

// The UTF-16 code units of the text as bytes, low byte first; the whole
// sequence is kept, zero bytes included.
std::string AnsiToUtf16Bytes(std::string_view text) {
  const std::u16string wide = platform::AnsiToWide(text);
  std::string bytes;
  bytes.reserve(2 * wide.size());
  for (char16_t unit : wide) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// The HTML tags, in the order of TJStringObject::THtmlTag; `open` ends at
// the attribute's opening quote for the tags that carry one.
struct THtmlTagText {
  std::string_view open;
  std::string_view close;
  bool attribute;
};
constexpr THtmlTagText kHtmlTags[] = {
    {"<A NAME=\"", "</A>", true},   {"<BIG>", "</BIG>", false},
    {"<BLINK>", "</BLINK>", false}, {"<B>", "</B>", false},
    {"<TT>", "</TT>", false},       {"<FONT COLOR=\"", "</FONT>", true},
    {"<FONT SIZE=\"", "</FONT>", true}, {"<I>", "</I>", false},
    {"<A HREF=\"", "</A>", true},  {"<SMALL>", "</SMALL>", false},
    {"<STRIKE>", "</STRIKE>", false}, {"<SUB>", "</SUB>", false},
    {"<SUP>", "</SUP>", false},
};
constexpr std::string_view kAttributeEnd = "\">";

}  // namespace

const TJMethodEntry TJStringObject::kMethods[] = {
    {"charAt", JMethod<&TJStringObject::CharAt>, CharAtOfText},
    {"anchor", JMethod<&TJStringObject::WrapInTag<THtmlTag::Anchor>>},
    {"big", JMethod<&TJStringObject::WrapInTag<THtmlTag::Big>>},
    {"blink", JMethod<&TJStringObject::WrapInTag<THtmlTag::Blink>>},
    {"bold", JMethod<&TJStringObject::WrapInTag<THtmlTag::Bold>>},
    {"charCodeAt", JMethod<&TJStringObject::CharCodeAt>, CharCodeAtOfText},
    {"concat", JMethod<&TJStringObject::Concat>},
    {"fixed", JMethod<&TJStringObject::WrapInTag<THtmlTag::Fixed>>},
    {"fontcolor", JMethod<&TJStringObject::WrapInTag<THtmlTag::FontColor>>},
    {"fontsize", JMethod<&TJStringObject::WrapInTag<THtmlTag::FontSize>>},
    {"fromCharCode", JMethod<&TJStringObject::FromCharCode>},
    {"indexOf", JMethod<&TJStringObject::IndexOf>, IndexOfText},
    {"italics", JMethod<&TJStringObject::WrapInTag<THtmlTag::Italics>>},
    {"lastIndexOf", JMethod<&TJStringObject::LastIndexOf>},
    {"link", JMethod<&TJStringObject::WrapInTag<THtmlTag::Link>>},
    {"match", JMethod<&TJStringObject::Match>},
    {"replace", JMethod<&TJStringObject::Replace>},
    {"search", JMethod<&TJStringObject::Search>},
    {"slice", JMethod<&TJStringObject::Slice>, SliceOfText},
    {"small", JMethod<&TJStringObject::WrapInTag<THtmlTag::Small>>},
    {"split", JMethod<&TJStringObject::Split>},
    {"strike", JMethod<&TJStringObject::WrapInTag<THtmlTag::Strike>>},
    {"sub", JMethod<&TJStringObject::WrapInTag<THtmlTag::Sub>>},
    {"substr", JMethod<&TJStringObject::Substr>, SubstrOfText},
    {"substring", JMethod<&TJStringObject::Substring>, SubstringOfText},
    {"sup", JMethod<&TJStringObject::WrapInTag<THtmlTag::Sup>>},
    {"toLowerCase", JMethod<&TJStringObject::ConvertText<platform::AnsiLowerCase>>,
     ConvertedText<platform::AnsiLowerCase>},
    {"toUpperCase", JMethod<&TJStringObject::ConvertText<platform::AnsiUpperCase>>,
     ConvertedText<platform::AnsiUpperCase>},
    {"toJIS", JMethod<&TJStringObject::ConvertText<ToKanjiCode<kcJis>>>, ConvertedText<ToKanjiCode<kcJis>>},
    {"toSJIS", JMethod<&TJStringObject::ConvertText<ToKanjiCode<kcSjis>>>, ConvertedText<ToKanjiCode<kcSjis>>},
    {"toEUC", JMethod<&TJStringObject::ConvertText<ToKanjiCode<kcEuc>>>, ConvertedText<ToKanjiCode<kcEuc>>},
    {"toWide", JMethod<&TJStringObject::ConvertText<AnsiToUtf16Bytes>>, ConvertedText<AnsiToUtf16Bytes>},
    {"toUTF8", JMethod<&TJStringObject::ConvertText<AnsiToUtf8>>, ConvertedText<AnsiToUtf8>},
    {"toString", JMethod<&TJStringObject::ToStringMethod>},
    {"fromJIStoSJIS", JMethod<&TJStringObject::ConvertText<JisToSjis>>, ConvertedText<JisToSjis>},
    {"fromJIStoEUC", JMethod<&TJStringObject::ConvertText<JisToEuc>>, ConvertedText<JisToEuc>},
    {"fromEUCtoSJIS", JMethod<&TJStringObject::ConvertText<EucToSjis>>, ConvertedText<EucToSjis>},
    {"fromEUCtoJIS", JMethod<&TJStringObject::ConvertText<EucToJis>>, ConvertedText<EucToJis>},
    {"fromSJIStoEUC", JMethod<&TJStringObject::ConvertText<SjisToEuc>>, ConvertedText<SjisToEuc>},
    {"fromSJIStoJIS", JMethod<&TJStringObject::ConvertText<SjisToJis>>, ConvertedText<SjisToJis>},
    {"fromUTF8toSJIS", JMethod<&TJStringObject::ConvertText<Utf8ToAnsi>>, ConvertedText<Utf8ToAnsi>},
};

const TJPropertyEntry TJStringObject::kProperties[] = {
    {kLengthName, TJPropertyType::Integer, JGetter<&TJStringObject::GetLength>, JSetter<&TJStringObject::SetLength>},
    {kTextName, TJPropertyType::String, JGetter<&TJStringObject::GetTextProperty>,
     JSetter<&TJStringObject::SetTextProperty>},
};

const TJClassInfo TJStringObject::Class = JClass<TJStringObject>({
    .name = "String",
    .methods = kMethods,
    .properties = kProperties,
    .indexStyleGetValue = true,  // the dot-style branch of GetValue is a shortcut of TJObject's
    .valueReads = ReadValueProperty,
});

TJStringObject::TJStringObject(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory, Class) {
  if (args && args->Has(1)) {
    const TJValue& value = args->Item(0);
    if (value.IsString()) {
      text_ = value;  // shares the text
      return;
    }
    text_.SetString(value.AsString());
    return;
  }
  text_.SetString(std::string());
}

int32_t TJStringObject::Length() const noexcept { return ClampedLength(Text().size()); }

void TJStringObject::GetValue(std::string_view name, bool indexStyle, TJValue& out) {
  if (!indexStyle) {
    // Fast path for this class itself (not a class made from it): its only
    // properties are length and text, so any other name is a member (a
    // method, mostly), found without the property search.
    if (kFastPaths && &ClassInfo() == &Class && !IsPropertyName(name, kTextName)) {
      if (IsPropertyName(name, kLengthName)) {
        out.SetInteger(Length());
        return;
      }
      const uint32_t hash = TJHash::HashOf(name);
      ReadMember(name, hash, memberHints_[hash % memberHints_.size()], out);
      return;
    }
    TJObject::GetValue(name, indexStyle, out);
    return;
  }
  int32_t index = 0;
  if (!TryStrToInt(name, index)) RaiseError(TJErrorClass::EIndexError, std::string(name));
  int64_t position = index;
  if (position < 0) position += Length();
  if (position < 0 || position >= Length()) RaiseError(TJErrorClass::EIndexError, std::string(name));
  out = OneByteText(static_cast<unsigned char>(Text()[static_cast<size_t>(position)]));
}

void TJStringObject::ToString(const TJValue*, std::string& out) { out = Text(); }

bool TJStringObject::RewrapValue(const TJValue& primitive) {
  if (!primitive.IsString()) return false;
  // Fast path: a wrapper reused for the text it holds keeps it without counting.
  if (kFastPaths && text_.SharesTextWith(primitive)) return true;
  text_ = primitive;  // shares the text, as the constructor does
  return true;
}

bool TJStringObject::ReadValueProperty(const TJValue& text, std::string_view name, TJValue& out) {
  if (IsPropertyName(name, kLengthName)) {
    out.SetInteger(ClampedLength(text.StringValue().size()));
    return true;
  }
  if (IsPropertyName(name, kTextName)) {
    out = text;
    return true;
  }
  return false;
}

// --- Properties

void TJStringObject::GetLength(TJValue& value) { value.SetInteger(Length()); }

void TJStringObject::SetLength(const TJValue& value) {
  const int32_t length = value.IntegerValue();
  if (length < 0 || length > kMaxTextLength) {
    RaiseError(TJErrorClass::EStringError, "length error " + std::to_string(length));
  }
  std::string text(Text());
  text.resize(static_cast<size_t>(length), kPadByte);
  SetText(std::move(text));
}

void TJStringObject::GetTextProperty(TJValue& value) { value = text_; }

void TJStringObject::SetTextProperty(const TJValue& value) { text_ = value; }

// --- Character access

void TJStringObject::CharAt(const TJValueList& args, TJValue& result) { CharAtOfText(text_, args, result); }

void TJStringObject::CharCodeAt(const TJValueList& args, TJValue& result) { CharCodeAtOfText(text_, args, result); }

void TJStringObject::Concat(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  // Texts too long together are refused before any is copied.
  size_t length = Text().size();
  for (int32_t i = 0; i < args.Count(); ++i) length += args.Item(i).StringValue().size();
  CheckStringLength(length);
  std::string out(Text());
  for (int32_t i = 0; i < args.Count(); ++i) AppendWithinLimit(out, args.Item(i).AsString());
  result.SetString(std::move(out));
}

void TJStringObject::FromCharCode(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  std::string out;
  out.reserve(static_cast<size_t>(args.Count()));
  for (int32_t i = 0; i < args.Count(); ++i) {
    out.push_back(static_cast<char>(static_cast<uint32_t>(args.Item(i).AsInteger()) & 0xFF));
  }
  result.SetString(std::move(out));
}

void TJStringObject::ToStringMethod(const TJValueList&, TJValue& result) { result = text_; }

// --- Search

void TJStringObject::IndexOf(const TJValueList& args, TJValue& result) { IndexOfText(text_, args, result); }

void TJStringObject::LastIndexOf(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  std::string text(Text());
  if (args.Has(2)) {
    // n removes the one byte at the 1-based position length - n + 1.
    const int64_t position = static_cast<int64_t>(text.size()) - args.Item(1).AsInteger() + 1;
    if (position >= 1 && position <= static_cast<int64_t>(text.size())) {
      text.erase(static_cast<size_t>(position - 1), 1);
    }
  }
  std::array<bool, 256> wanted{};
  for (char c : args.Item(0).AsString()) wanted[static_cast<unsigned char>(c)] = true;
  int32_t last = -1;
  // Walk character by character so that trail bytes are never compared.
  for (size_t i = 0; i < text.size(); i += CharWidth(text, i)) {
    if (wanted[static_cast<unsigned char>(text[i])]) last = ClampedLength(i);
  }
  result.SetInteger(last);
}

// --- Extraction

void TJStringObject::Substr(const TJValueList& args, TJValue& result) { SubstrOfText(text_, args, result); }

void TJStringObject::Slice(const TJValueList& args, TJValue& result) { SliceOfText(text_, args, result); }

void TJStringObject::Substring(const TJValueList& args, TJValue& result) { SubstringOfText(text_, args, result); }

// --- Regular expressions

TJPtr<TJRegExpObject> TJStringObject::PatternOf(const TJValueList& args) const {
  if (auto* given = dynamic_cast<TJRegExpObject*>(args.Item(0).ObjectValue())) return TJPtr<TJRegExpObject>(given);
  // Made directly, not by name: no engine connection, so the RegExp
  // singleton's members do not follow its matches.
  TJObjectFactory* factory = ResultFactory();
  if (!factory) return {};
  return TJPtr<TJRegExpObject>(factory->Make<TJRegExpObject>(&args));
}

void TJStringObject::Match(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  TJPtr<TJRegExpObject> regexp = PatternOf(args);
  if (regexp) regexp->Exec(TJValueList{text_}, result);
}

void TJStringObject::Search(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  TJPtr<TJRegExpObject> regexp = PatternOf(args);
  if (!regexp) return;
  TJValue matches;
  regexp->Exec(TJValueList{text_}, matches);
  regexp->FindMember("index", result);
}

void TJStringObject::Replace(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  TJPtr<TJRegExpObject> regexp = PatternOf(args);
  if (!regexp) return;
  // With a pattern text the second argument has served as the flags; a third
  // one is then the replacement.
  const bool given = regexp.get() == args.Item(0).ObjectValue();
  const int32_t replacementAt = !given && args.Has(3) ? 2 : 1;
  TJValueList operands{text_};
  if (args.Has(replacementAt + 1)) operands.Add(TJValue::String(args.Item(replacementAt).AsString()));
  regexp->Replace(operands, result);
}

void TJStringObject::Split(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  // Fast path: a separator that the pattern would match only as itself
  // splits without making a RegExp object for it.
  if (kFastPaths && TJRegExpObject::MatchesOnlyItself(args)) {
    SplitAtText(args.Item(0).StringValue(), SplitLimit(args, false), result);
    return;
  }
  TJPtr<TJRegExpObject> regexp = PatternOf(args);
  if (!regexp) return;
  const bool given = regexp.get() == args.Item(0).ObjectValue();
  regexp->Split(TJValueList{text_, TJValue::Integer(SplitLimit(args, given))}, result);
}

int32_t TJStringObject::SplitLimit(const TJValueList& args, bool regexpGiven) {
  if (regexpGiven) return args.Has(2) ? args.Item(1).AsInteger() : INT32_MAX;
  if (args.Has(2) && args.Item(1).IsNumeric()) return args.Item(1).AsInteger();
  if (args.Has(3)) return args.Item(2).AsInteger();  // the second argument was the flags
  return INT32_MAX;
}

// What RegExp's split gives for a pattern that matches only its own text:
// the pieces between its occurrences, searched from the end of the last.
void TJStringObject::SplitAtText(std::string_view separator, int32_t limit, TJValue& result) {
  TJObjectFactory* factory = ResultFactory();
  if (!factory) return;
  TJPtr<TJArrayObject> pieces = factory->Make<TJArrayObject>(nullptr);
  result.SetObject(pieces.get());
  if (limit <= 0) return;
  const std::string_view text = Text();
  TJValueList& elements = pieces->Elements();
  size_t from = 0;
  for (size_t found = text.find(separator); found != std::string_view::npos && elements.Count() < limit;
       found = text.find(separator, from)) {
    TJValue piece;
    piece.SetStringPart(text_, text.substr(from, found - from));
    elements.Add(std::move(piece));
    from = found + separator.size();
  }
  if (elements.Count() < limit) {
    TJValue rest;
    rest.SetStringPart(text_, text.substr(from));
    elements.Add(std::move(rest));
  }
}

// --- Conversions and HTML wrappers

template <std::string (*Convert)(std::string_view)>
void TJStringObject::ConvertText(const TJValueList& args, TJValue& result) {
  ConvertedText<Convert>(text_, args, result);
}

template <TJStringObject::THtmlTag Tag>
void TJStringObject::WrapInTag(const TJValueList& args, TJValue& result) {
  static_assert(static_cast<size_t>(Tag) < std::size(kHtmlTags));
  constexpr THtmlTagText tag = kHtmlTags[static_cast<size_t>(Tag)];
  const std::string_view text = Text();
  std::string out;
  if constexpr (tag.attribute) {
    if (!args.Has(1)) return;
    const std::string attribute = args.Item(0).AsString();
    out.append(tag.open).append(attribute).append(kAttributeEnd).append(text).append(tag.close);
  } else {
    out.reserve(tag.open.size() + text.size() + tag.close.size());
    out.append(tag.open).append(text).append(tag.close);
  }
  result.SetString(std::move(out));
}

// The String object: one byte string in the active code page with the string
// methods of the language (character access, search, extraction, case, HTML
// wrapping, the regular-expression methods through RegExp, and the Japanese
// encoding conversions).
//
// Every member read on a string value makes a temporary String object around
// it, so making one is cheap: the text is the string value itself (shared,
// not copied) and the methods come from the class table. Lengths, positions
// and indices count bytes; case conversion, lastIndexOf and the encoding
// conversions know the double-byte characters of the active code page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/ecma_type.h"

class TJRegExpObject;

class TJStringObject : public TJObject {
 public:
  static const TJClassInfo Class;

  // new String(value): the text is the string form of the value, or empty.
  TJStringObject(TJObjectFactory* factory, const TJValueList* args);

  std::string_view Text() const noexcept { return text_.StringValue(); }
  void SetText(std::string text) { text_.SetString(std::move(text)); }

  // Index style reads one byte: s[1], and s[-1] from the end.
  void GetValue(std::string_view name, bool indexStyle, TJValue& out) override;
  void ToString(const TJValue* argument, std::string& out) override;
  bool RewrapValue(const TJValue& primitive) override;
  int32_t ToInteger() override { return text_.AsInteger(); }
  double ToNumber() override { return text_.AsDouble(); }
  bool ToBoolean() override { return text_.AsBool(); }
  uint8_t ToChar() override { return text_.AsChar(); }

  // The names of the properties (matched without regard to case).
  static constexpr char kLengthName[] = "length";
  static constexpr char kTextName[] = "text";

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  // Reads a member other than the properties in dot style (a method,
  // mostly), with the name's hash and a hint as for FindMember; raises
  // "ENameError" when there is none.
  void ReadMember(std::string_view name, uint32_t hash, int32_t& hint, TJValue& out) {
    out.SetUndefined();
    if (!FindMember(name, hash, hint, out)) RaiseError(TJErrorClass::ENameError, std::string(name));
  }
  // The class's TJValueReadRoutine: length and text of a string value read
  // as a String made from it would read them; false for any other name.
  static bool ReadValueProperty(const TJValue& text, std::string_view name, TJValue& out);

  int32_t Length() const noexcept;
  // The RegExp a pattern method works with: its first argument when that is
  // one, otherwise a new one made from the method's whole argument list.
  TJPtr<TJRegExpObject> PatternOf(const TJValueList& args) const;

  void CharAt(const TJValueList& args, TJValue& result);
  void CharCodeAt(const TJValueList& args, TJValue& result);
  void Concat(const TJValueList& args, TJValue& result);
  void FromCharCode(const TJValueList& args, TJValue& result);
  void IndexOf(const TJValueList& args, TJValue& result);
  void LastIndexOf(const TJValueList& args, TJValue& result);
  void Match(const TJValueList& args, TJValue& result);
  void Replace(const TJValueList& args, TJValue& result);
  void Search(const TJValueList& args, TJValue& result);
  void Slice(const TJValueList& args, TJValue& result);
  void Split(const TJValueList& args, TJValue& result);
  // The most pieces split keeps: its limit argument, wherever it is.
  static int32_t SplitLimit(const TJValueList& args, bool regexpGiven);
  void SplitAtText(std::string_view separator, int32_t limit, TJValue& result);
  void Substr(const TJValueList& args, TJValue& result);
  void Substring(const TJValueList& args, TJValue& result);
  void ToStringMethod(const TJValueList& args, TJValue& result);
  // The conversions of the whole text, one routine per method.
  template <std::string (*Convert)(std::string_view)>
  void ConvertText(const TJValueList& args, TJValue& result);
  // The HTML wrappers: the text between an opening and a closing tag (see
  // the source); the opening tag of some carries the first argument as a
  // quoted attribute.
  enum class THtmlTag : uint8_t { Anchor, Big, Blink, Bold, Fixed, FontColor, FontSize, Italics, Link, Small,
                                  Strike, Sub, Sup };
  template <THtmlTag Tag>
  void WrapInTag(const TJValueList& args, TJValue& result);

  void GetLength(TJValue& value);
  void SetLength(const TJValue& value);
  void GetTextProperty(TJValue& value);
  void SetTextProperty(const TJValue& value);

  TJValue text_;  // always a vtString
  // Where FindMember found names read lately, by their hashes: a wrapper that
  // is reused reads a few method names in turn.
  std::array<int32_t, 8> memberHints_ = {-1, -1, -1, -1, -1, -1, -1, -1};
};

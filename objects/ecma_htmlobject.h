// TJHtmlParserObject and TJHtmlTagObject: the HTML reader of the network
// library for scripts. An HtmlParser keeps the text it was given and hands
// out its tags by index (parser[0]); each such read makes an HtmlTag, a
// snapshot of one tag with its name as a property and its attributes as
// members (tag.href, tag["class"], and tag["name"] for the one attribute
// that the name property hides from the dot form).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ecma_type.h"
#include "net/gSocketHtml.h"

class TJHtmlTagObject : public TJObject {
 public:
  static const TJClassInfo Class;
  // new HtmlTag(): an empty name and no attributes; arguments are ignored.
  TJHtmlTagObject(TJObjectFactory* factory, const TJValueList* args);

  // Takes the tag's name and one string member per attribute, in the
  // attribute table's order, in place of the data members it had.
  void Assign(const THtmlTag& tag);

  // Index-style reads and writes reach the attributes first, so that an
  // attribute called "name" is read as tag["name"] while tag.name stays the
  // tag's name; dot-style writes do nothing.
  void GetValue(std::string_view name, bool indexStyle, TJValue& out) override;
  // The attribute names and "name", each once.
  void GetPropertyNames(std::vector<std::string>& names) override;
  void SetValue(std::string_view name, const TJValue& value, bool indexStyle) override;
  // The tag rebuilt: "<" name " " and each attribute member as name="value"
  // (or the bare name when its text is empty), blanks between, then ">".
  void ToString(const TJValue* argument, std::string& out) override;

 private:
  static const TJPropertyEntry kProperties[];

  void GetName(TJValue& value);

  std::string name_;
};

class TJHtmlParserObject : public TJObject {
 public:
  static const TJClassInfo Class;
  // new HtmlParser([text]): parses the argument's string form when given.
  TJHtmlParserObject(TJObjectFactory* factory, const TJValueList* args);

  // parser[n], for a name that reads as a whole number: a new HtmlTag of the
  // tag at that position, or null when there is none.
  void GetValue(std::string_view name, bool indexStyle, TJValue& out) override;
  bool GetIndexValue(int32_t index, TJValue& out) override;
  // "0" to count - 1.
  void GetPropertyNames(std::vector<std::string>& names) override;
  // The HTML text last given.
  void ToString(const TJValue* argument, std::string& out) override;

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void Parse(const TJValueList& args, TJValue& result);
  void ParseFile(const TJValueList& args, TJValue& result);
  void Clear(const TJValueList& args, TJValue& result);

  void GetText(TJValue& value);
  void GetHtml(TJValue& value);
  void GetCount(TJValue& value);

  void ParseText(std::string html);
  void TagValue(int32_t index, TJValue& out);

  THtmlParser parser_;
  std::string html_;
};

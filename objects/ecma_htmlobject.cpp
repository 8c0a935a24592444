/*
 * Lets scripts read HTML: one object type holds a text and the parser that splits it into tags,
 * the other holds a single tag. Text arrives through the constructor, parse or parseFile, which
 * all end in ParseText. An indexed read then runs through TagValue, which builds a fresh tag
 * object and fills it by Assign, so parsing another text does not alter tag objects already handed
 * out.
 */
#include "objects/ecma_htmlobject.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/ecma_parser.h"
#include "support/hashtable.h"
#include "support/numconv.h"

namespace {

// The buckets of a member level as the design sizes it; the string form of a
// tag lists its attributes in the order such a level keeps them.
constexpr uint32_t kMemberBuckets = 89;

}  // namespace

// ---------------------------------------------------------------------------
// HtmlTag

const TJPropertyEntry TJHtmlTagObject::kProperties[] = {
    {"name", TJPropertyType::String, JGetter<&TJHtmlTagObject::GetName>, nullptr},
};

const TJClassInfo TJHtmlTagObject::Class = JClass<TJHtmlTagObject>({
    .name = "HtmlTag",
    .properties = kProperties,
    .indexStyleGetValue = true,
});

TJHtmlTagObject::TJHtmlTagObject(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) {}

void TJHtmlTagObject::Assign(const THtmlTag& tag) {
  // Old members go first, so attributes of an earlier tag cannot remain beside the new ones.
  ClearDataMembers();
  name_ = tag.Name();
  for (const THtmlAttribute& attribute : tag.Attributes()) {
    PutMember(attribute.Name, TJValue::String(attribute.Value));
  }
}

void TJHtmlTagObject::GetValue(std::string_view name, bool indexStyle, TJValue& out) {
  if (indexStyle) {
    if (const TJValue* attribute = Members().Find(name)) {
      out = *attribute;
      return;
    }
  }
  TJObject::GetValue(name, indexStyle, out);
}

void TJHtmlTagObject::GetPropertyNames(std::vector<std::string>& names) {
  // The caller's list may already hold names, and only those added from here on are compared. The
  // start is kept as a number because appending can move the vector's storage.
  const size_t start = names.size();
  TJObject::GetPropertyNames(names);
  // The name property comes last; an attribute of that name has been listed.
  const auto own = names.begin() + static_cast<std::ptrdiff_t>(start);
  // With attributes href and name the base call adds href, name, name; the last is found earlier
  // in the range and dropped. The size test keeps the range valid when nothing was added.
  if (names.size() - start > 1 && std::find(own, names.end() - 1, names.back()) != names.end() - 1) {
    names.pop_back();
  }
}

void TJHtmlTagObject::SetValue(std::string_view name, const TJValue& value, bool indexStyle) {
  if (indexStyle) PutMember(name, value);
}

void TJHtmlTagObject::ToString(const TJValue*, std::string& out) {
  std::vector<std::pair<std::string, std::string>> attributes;
  Members().ForEach([&attributes](const std::string& name, const TJValue& value) {
    if (!value.IsFunction()) attributes.emplace_back(name, value.AsString());
  });
  const THashKeyOrder order{kMemberBuckets, false};
  std::sort(attributes.begin(), attributes.end(),
            [&order](const auto& a, const auto& b) { return order(a.first, b.first); });

  std::string part;
  for (const auto& [name, text] : attributes) {
    part += name;
    if (!text.empty()) part += "=\"" + text + "\"";
    part += ' ';
  }
  while (!part.empty() && part.back() == ' ') part.pop_back();
  // The blank after the name is written in any case, so a tag br without attributes has a blank
  // before its closing bracket.
  out = "<" + name_ + " " + part + ">";
}

void TJHtmlTagObject::GetName(TJValue& value) { value.SetString(name_); }

// ---------------------------------------------------------------------------
// HtmlParser

const TJMethodEntry TJHtmlParserObject::kMethods[] = {
    {"parse", JMethod<&TJHtmlParserObject::Parse>},
    {"parseFile", JMethod<&TJHtmlParserObject::ParseFile>},
    {"clear", JMethod<&TJHtmlParserObject::Clear>},
};

const TJPropertyEntry TJHtmlParserObject::kProperties[] = {
    {"text", TJPropertyType::String, JGetter<&TJHtmlParserObject::GetText>, nullptr},
    {"html", TJPropertyType::String, JGetter<&TJHtmlParserObject::GetHtml>, nullptr},
    {"count", TJPropertyType::Integer, JGetter<&TJHtmlParserObject::GetCount>, nullptr},
    {"length", TJPropertyType::Integer, JGetter<&TJHtmlParserObject::GetCount>, nullptr},
};

const TJClassInfo TJHtmlParserObject::Class = JClass<TJHtmlParserObject>({
    .name = "HtmlParser",
    .methods = kMethods,
    .properties = kProperties,
    .indexStyleGetValue = true,
});

TJHtmlParserObject::TJHtmlParserObject(TJObjectFactory* factory, const TJValueList* args)
    : TJObject(factory, Class) {
  if (args && args->Has(1)) ParseText(args->Item(0).AsString());
}

void TJHtmlParserObject::ParseText(std::string html) {
  // The move must come first: the parser is given html_, and the parameter no longer holds the
  // text.
  html_ = std::move(html);
  parser_.Parse(html_);
}

void TJHtmlParserObject::TagValue(int32_t index, TJValue& out) {
  // Null is set first, so an index without a tag, or an object without a factory, gives null and
  // not an old value.
  out.SetNull();
  const THtmlTag* tag = parser_.TagAt(index);
  TJObjectFactory* factory = ResultFactory();
  if (!tag || !factory) return;
  TJPtr<TJHtmlTagObject> object = factory->Make<TJHtmlTagObject>(nullptr);
  object->Assign(*tag);
  out.SetObject(object.get());
}

void TJHtmlParserObject::GetValue(std::string_view name, bool indexStyle, TJValue& out) {
  int32_t index = 0;
  // parser["2"] reaches the tag at index 2; parser["count"] is no number and goes to the base
  // class.
  if (indexStyle && TryStrToInt(name, index)) {
    TagValue(index, out);
    return;
  }
  TJObject::GetValue(name, indexStyle, out);
}

bool TJHtmlParserObject::GetIndexValue(int32_t index, TJValue& out) {
  TagValue(index, out);
  // True even when no tag has this index: the null from TagValue is the answer.
  return true;
}

void TJHtmlParserObject::GetPropertyNames(std::vector<std::string>& names) {
  // Only positions are listed; the base class is not asked, so count, text and the other
  // properties are not among the names.
  for (int32_t i = 0; i < parser_.Count(); ++i) names.push_back(std::to_string(i));
}

void TJHtmlParserObject::ToString(const TJValue*, std::string& out) { out = html_; }

void TJHtmlParserObject::Parse(const TJValueList& args, TJValue& result) {
  result.SetNull();
  if (args.Has(1)) ParseText(args.Item(0).AsString());
}

void TJHtmlParserObject::ParseFile(const TJValueList& args, TJValue& result) {
  result.SetNull();
  if (!args.Has(1)) return;
  const std::string path = args.Item(0).AsString();
  // Only a file: a device or a pipe could be read without end.
  std::error_code error;
  // The error_code form answers false for a missing path instead of throwing, so such a call ends
  // quietly with null.
  if (!std::filesystem::is_regular_file(path, error)) return;
  // A local buffer, so a failed load leaves the former text and tags in place.
  std::string html;
  // Read as lines joined by CR LF, as script files are.
  if (LoadScriptFile(path, html)) ParseText(std::move(html));
}

void TJHtmlParserObject::Clear(const TJValueList&, TJValue& result) {
  result.SetNull();
  // Only the parser is emptied; html_ stays, so html and the string form still give the last text.
  parser_.Clear();
}

void TJHtmlParserObject::GetText(TJValue& value) { value.SetString(parser_.PlainText()); }

void TJHtmlParserObject::GetHtml(TJValue& value) { value.SetString(html_); }

void TJHtmlParserObject::GetCount(TJValue& value) { value.SetInteger(parser_.Count()); }

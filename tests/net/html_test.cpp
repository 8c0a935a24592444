#include "net/gSocketHtml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/hashtable.h"

namespace {

// A tag as "name a=[value] b=[value]", attributes by name.
std::string TagText(const THtmlTag& tag) {
  std::vector<THtmlAttribute> attributes = tag.Attributes();
  std::sort(attributes.begin(), attributes.end(),
            [](const THtmlAttribute& a, const THtmlAttribute& b) { return a.Name < b.Name; });
  std::string text = tag.Name();
  for (const THtmlAttribute& attribute : attributes) {
    text += " " + attribute.Name + "=[" + attribute.Value + "]";
  }
  return text;
}

// The parser's tags joined by " | ".
std::string TagsText(const THtmlParser& parser) {
  std::string text;
  for (int i = 0; i < parser.Count(); ++i) {
    if (i > 0) text += " | ";
    text += TagText(*parser.TagAt(i));
  }
  return text;
}

struct ParseCase {
  const char* html;
  const char* tags;
  const char* plainText;
};

TEST(HtmlParserTest, SplitsTextIntoTagsAndPlainText) {
  const ParseCase cases[] = {
      {"<b>bold</b> <b>words</b>", "b | /b | b | /b", "bold words"},
      {"<P CLASS=\"Intro\" ID=Top>x", "p class=[Intro] id=[Top]", "x"},
      // Quoting: the other quote stays in the value; an unquoted value ends at
      // a blank; any ">" ends the tag, even inside quotes.
      {"<a title='say \"hi\"' alt=\"it's\">", "a alt=[it's] title=[say \"hi\"]", ""},
      {"<a href=x.html title=y>", "a href=[x.html] title=[y]", ""},
      {"<a title=\"x>y\">", "a title=[x]", "y\">"},
      {"<a href=\"x\"title='y'>", "a href=[x] title=[y]", ""},
      // Attributes without value merge with the next name or vanish before ">".
      {"<input disabled name=q>", "input disabled name=[q]", ""},
      {"<option value=1 selected>", "option value=[1]", ""},
      {"<td  nowrap   width=5>", "td nowrap   width=[5]", ""},
      // An "=" with nothing before the ">" stores an empty value.
      {"<a href=><b x= >", "a href=[] | b x=[]", ""},
      {"<a ='v'>", "a =[v]", ""},
      // Replacements: TAB, LF, CR become blanks, "&amp;" (any case) "&",
      // "&quot;" a double quote; values are trimmed.
      {"<a\nhref=\"x\ty\"\r\ntitle=' t '>", "a href=[x y] title=[t]", ""},
      {"<a href=\"?a=1&amp;b=2&AMP;c\" t=&quot;q&quot; u=\"&amp;quot;&QUOT;\">",
       "a href=[?a=1&b=2&c] t=[\"q\"] u=[\"&QUOT;]", ""},
      {"<A HREF=1 href=2 Href=3>", "a href=[3]", ""},
      {"<a&quot;b>", "a\"b", ""},
      // Line breaks: only the exact tag, in any case.
      {"a<br>b<BR>c<br/>d<br >e", "br/ | br", "a\r\nb\r\nc" "d" "e"},
      // Running text: ">" and entities stay as written, blanks are not collapsed.
      {"a > b &lt;  c", "", "a > b &lt;  c"},
      // A "<" inside a tag starts it again; a tag open at the end is dropped.
      {"x<a <b>y", "b", "xy"},
      {"x<b", "", "x"},
      {"x<", "", "x"},
      {"", "", ""},
      {"<>< >", " | ", ""},
      {"</ a>", "/", ""},
  };
  for (const ParseCase& c : cases) {
    THtmlParser parser(c.html);
    EXPECT_EQ(TagsText(parser), c.tags) << c.html;
    EXPECT_EQ(parser.PlainText(), c.plainText) << c.html;
  }
}

struct TagCase {
  const char* tagText;
  const char* tag;
};

TEST(HtmlTagTest, ATagTextWithoutClosingBracketIsReadWithinItsBounds) {
  const TagCase cases[] = {
      {"<a", "a"},
      {"<", ""},
      {"", ""},
      {"<a href=", "a"},
      {"<a href=x", "a"},
      {"<a href=\"x", "a"},
      {"<a b=\"c\"", "a b=[c]"},
      {"<a b='c' d", "a b=[c]"},
      {"a b=c>", "a b=[c]"},
      {"<a b=c> d=e>", "a b=[c]"},
  };
  for (const TagCase& c : cases) EXPECT_EQ(TagText(THtmlTag(c.tagText)), c.tag) << c.tagText;
}

TEST(HtmlTagTest, AttributesAreFoundWithoutRegardToCaseAndListedInTableOrder) {
  const THtmlTag tag("<form Action=\"/go\" METHOD=post id=f name=n class=c target=_top>");
  EXPECT_EQ(tag.AttributeValue("ACTION"), "/go");
  EXPECT_EQ(tag.AttributeValue("method"), "post");
  EXPECT_EQ(tag.AttributeValue("missing"), "");

  TStringHashTable table(THtmlTag::kAttributeBuckets, true);
  for (const char* name : {"action", "method", "id", "name", "class", "target"}) {
    table.AddString(name, "");
  }
  EXPECT_EQ(tag.AttributeNames(), table.KeyText());
  EXPECT_EQ(THtmlTag("<br>").AttributeNames(), "");
}

TEST(HtmlParserTest, ParseStartsAfreshAndClearKeepsThePlainText) {
  THtmlParser parser("<i>first</i>");
  parser.Parse("<b>second");
  EXPECT_EQ(TagsText(parser), "b");
  EXPECT_EQ(parser.PlainText(), "second");

  parser.Clear();
  EXPECT_EQ(parser.Count(), 0);
  EXPECT_EQ(parser.PlainText(), "second");
  EXPECT_EQ(parser.TagAt(0), nullptr);
  EXPECT_EQ(parser.TagAt(-1), nullptr);
}

TEST(HtmlParserTest, ValuesKeepTheirBytes) {
  std::string value;
  for (int byte = 0x80; byte < 0x100; ++byte) value += static_cast<char>(byte);
  value += "\x01A\x83\x5c";  // a control and an upper-case letter inside, a double-byte character at the end
  const THtmlParser parser("<a t=\"" + value + "\">");
  ASSERT_EQ(parser.Count(), 1);
  EXPECT_EQ(parser.TagAt(0)->AttributeValue("t"), value);
}

}  // namespace

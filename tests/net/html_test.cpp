#include "net/gSocketHtml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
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

// --- Agreement with Python's html.parser on whole pages ---------------------
//
// tests/net/html_pages/reference_tags.py lists the tags html.parser finds,
// brought to the ground both readers share; HtmlLine brings ours there. Where
// the rules differ by design, the pages avoid the construct (the snippets
// above pin our side):
//   - html.parser reads <script> and <style> contents as text; here a "<" in
//     them starts a tag;
//   - html.parser takes a "<" not followed by a letter as text; here it
//     starts a tag, which a later "<" restarts;
//   - html.parser lets a quoted value hold ">" and "<"; here both end or
//     restart the tag;
//   - html.parser decodes every character reference in values; here only
//     "&amp;" and "&quot;" (and "&amp;" first, over the whole tag);
//   - html.parser keeps a value's surrounding blanks and line breaks; here
//     TAB, LF and CR are blanks and values are trimmed;
//   - a valueless attribute merges here with the next one's name (or is
//     dropped before ">"); html.parser gives it the value None;
//   - "<br/>" is a tag named "br/" here (and "<br>" is no tag but a line
//     break in the plain text); html.parser names both "br";
//   - comments, declarations and processing instructions are tags named
//     "!--", "!doctype", "?xml" ... here; a comment holding ">" ends there.

// One tag of ours as a line of reference_tags.py, or "" for what html.parser
// does not count as a tag.
std::string HtmlLine(const THtmlTag& tag) {
  std::string name = tag.Name();
  if (name.empty() || name[0] == '!' || name[0] == '?') return "";
  if (name[0] == '/') return "end " + name.substr(1);
  if (name.back() == '/') name.pop_back();
  std::map<std::string, std::string> attributes;
  for (const THtmlAttribute& attribute : tag.Attributes()) {
    const size_t blank = attribute.Name.rfind(' ');  // after valueless attributes
    attributes[attribute.Name.substr(blank == std::string::npos ? 0 : blank + 1)] = attribute.Value;
  }
  std::string line = "start " + name;
  for (const auto& [attributeName, value] : attributes) line += "\t" + attributeName + "=" + value;
  return line;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The reference script's output, or nothing when python3 cannot be run.
bool RunReference(const std::filesystem::path& script, const std::filesystem::path& page,
                  std::string& output) {
  const std::string command = "python3 '" + script.string() + "' '" + page.string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  return pclose(pipe) == 0;
}

TEST(HtmlParserTest, PagesGiveTheTagsAndValuesPythonsHtmlParserGives) {
  const std::filesystem::path pages = std::filesystem::path(JVS_TEST_SOURCE_DIR) / "net" / "html_pages";
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not available";
  }
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(pages)) {
    if (entry.path().extension() != ".html") continue;
    std::string expected;
    ASSERT_TRUE(RunReference(pages / "reference_tags.py", entry.path(), expected)) << entry.path();
    const THtmlParser parser(ReadAll(entry.path()));
    std::string ours;
    for (int i = 0; i < parser.Count(); ++i) {
      const std::string line = HtmlLine(*parser.TagAt(i));
      if (!line.empty()) ours += line + "\n";
    }
    // The first line that differs says more than two whole listings.
    const auto [oursEnd, expectedEnd] = std::mismatch(ours.begin(), ours.end(), expected.begin(), expected.end());
    const size_t from = ours.rfind('\n', static_cast<size_t>(oursEnd - ours.begin())) + 1;
    EXPECT_TRUE(oursEnd == ours.end() && expectedEnd == expected.end())
        << entry.path() << "\nours:   " << ours.substr(from, ours.find('\n', from) - from)
        << "\nPython: " << expected.substr(from, expected.find('\n', from) - from);
    ++compared;
  }
  EXPECT_GE(compared, 3);
}

}  // namespace

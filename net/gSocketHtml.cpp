#include "net/gSocketHtml.h"

#include <algorithm>

#include "net/gSocketMisc.h"
#include "platform/codepage.h"
#include "support/hashtable.h"

namespace {

constexpr std::string_view kAmpersand = "&amp;";
constexpr std::string_view kQuote = "&quot;";
constexpr std::string_view kLineBreakTag = "<br>";

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (FoldAscii(text[i]) != lower[i]) return false;
  }
  return true;
}

// Surrounding blanks and control characters go, as with any trimmed text.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Every "&amp;", in any letter case, becomes "&", in place, in one pass (so
// "&amp;amp;" gives "&amp;").
void ReplaceAmpersands(std::string& text) {
  size_t out = 0;
  for (size_t in = 0; in < text.size();) {
    if (text[in] == '&' && EqualsIgnoringCase(std::string_view(text).substr(in, kAmpersand.size()), kAmpersand)) {
      text[out++] = '&';
      in += kAmpersand.size();
    } else {
      text[out++] = text[in++];
    }
  }
  text.resize(out);
}

std::string ReplaceQuotes(std::string_view text) {
  std::string result;
  for (size_t pos = 0;;) {
    const size_t found = text.find(kQuote, pos);
    result.append(text.substr(pos, found - pos));  // the rest when there is none
    if (found == std::string_view::npos) return result;
    result += '"';
    pos = found + kQuote.size();
  }
}

std::string NameText(std::string_view collected) {
  return ReplaceQuotes(platform::AnsiLowerCase(Trimmed(collected)));
}

std::string ValueText(std::string_view collected) { return ReplaceQuotes(Trimmed(collected)); }

// Walks one tag text; every read is checked against its end.
class TTagReader {
 public:
  explicit TTagReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  // The tag is over at its ">" (or where its text ends).
  bool AtClose() const { return AtEnd() || text_[pos_] == '>'; }
  char Current() const { return text_[pos_]; }
  void Advance() { ++pos_; }

  void SkipBlanks() {
    while (!AtEnd() && text_[pos_] == ' ') ++pos_;
  }

  // The bytes up to (not including) the first of the stop bytes or the end.
  std::string_view CollectUntil(char stop1, char stop2) {
    const size_t start = pos_;
    while (!AtEnd() && text_[pos_] != stop1 && text_[pos_] != stop2) ++pos_;
    return text_.substr(start, pos_ - start);
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// One attribute after its "=": false when the text ends before the value does
// (the pending attribute is dropped). A ">" ends any value, even a quoted one.
bool ReadValue(TTagReader& reader, std::string& value) {
  reader.SkipBlanks();
  char endMark = ' ';
  if (!reader.AtEnd() && (reader.Current() == '"' || reader.Current() == '\'')) {
    endMark = reader.Current();
    reader.Advance();
  }
  const std::string_view collected = reader.CollectUntil(endMark, '>');
  if (reader.AtEnd()) return false;
  value = ValueText(collected);
  if (reader.Current() == endMark) reader.Advance();  // a ">" stays: it closes the tag
  return true;
}

// Keeps the last of equally named attributes, in the order an attribute table
// lists them.
void SortIntoTableOrder(std::vector<THtmlAttribute>& attributes) {
  if (attributes.size() < 2) return;  // most tags; spares the sort's buffer
  const THashKeyOrder order{THtmlTag::kAttributeBuckets, true};
  std::stable_sort(attributes.begin(), attributes.end(),
                   [&order](const THtmlAttribute& a, const THtmlAttribute& b) {
                     return order(a.Name, b.Name);
                   });
  // Equal names are neighbours now, in the order they were written.
  size_t kept = 0;
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (i + 1 < attributes.size() && attributes[i + 1].Name == attributes[i].Name) continue;
    if (kept != i) attributes[kept] = std::move(attributes[i]);
    ++kept;
  }
  attributes.resize(kept);
}

}  // namespace

// --- THtmlTag --------------------------------------------------------------

THtmlTag::THtmlTag(std::string_view tagText) {
  std::string text = ControlsToBlanks(tagText);
  ReplaceAmpersands(text);
  TTagReader reader(text);
  if (!reader.AtEnd() && reader.Current() == '<') reader.Advance();

  reader.SkipBlanks();
  name_ = NameText(reader.CollectUntil(' ', '>'));

  while (!reader.AtClose()) {
    reader.SkipBlanks();
    // Blanks inside stay: a name without value merges with the next name, and
    // one just before ">" is not stored.
    const std::string_view collected = reader.CollectUntil('=', '>');
    if (reader.AtClose()) break;
    reader.Advance();  // the "="
    THtmlAttribute attribute{NameText(collected), {}};
    if (!ReadValue(reader, attribute.Value)) break;
    attributes_.push_back(std::move(attribute));
  }
  SortIntoTableOrder(attributes_);
}

std::string THtmlTag::AttributeNames() const {
  std::string text;
  for (const THtmlAttribute& attribute : attributes_) {
    text += attribute.Name;
    text += "\r\n";
  }
  // As a table's key text: no line break (nor blank name) at the end.
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  return text;
}

std::string THtmlTag::AttributeValue(std::string_view name) const {
  const std::string folded = platform::AnsiLowerCase(name);
  for (const THtmlAttribute& attribute : attributes_) {
    if (attribute.Name == folded) return attribute.Value;
  }
  return "";
}

// --- THtmlParser -----------------------------------------------------------

void THtmlParser::Parse(std::string_view html) {
  tags_.clear();
  plainText_.clear();
  size_t pos = 0;
  while (pos < html.size()) {
    const size_t open = html.find('<', pos);
    plainText_.append(html.substr(pos, open == std::string_view::npos ? open : open - pos));
    if (open == std::string_view::npos) return;
    const size_t close = html.find('>', open);
    if (close == std::string_view::npos) return;  // a tag open at the end is dropped
    // A "<" inside a tag starts the tag again.
    const size_t start = html.rfind('<', close);
    const std::string_view tagText = html.substr(start, close + 1 - start);
    if (EqualsIgnoringCase(tagText, kLineBreakTag)) {
      plainText_ += "\r\n";
    } else {
      tags_.emplace_back(tagText);
    }
    pos = close + 1;
  }
}

const THtmlTag* THtmlParser::TagAt(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return &tags_[static_cast<size_t>(index)];
}

// A small HTML reader for scripts that pick data out of web pages.
//
// THtmlParser splits a text into its tags and the text between them;
// THtmlTag reads one tag into a lower-cased name and its attributes. There is
// no tree, no notion of elements, comments, scripts or entities beyond
// "&amp;" and "&quot;": the reader takes any bytes, never fails, runs in time
// linear in its input (a tag's attributes are sorted once) and never reads
// outside it.
//
// A tag's attributes come out as an ignore-case table of 89 buckets would
// list them, but are kept as a short sorted list: a table per tag would cost
// about a kilobyte for each of the hundreds of thousands of tags of a large
// page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct THtmlAttribute {
  std::string Name;  // lower-cased
  std::string Value; // as written, trimmed
};

class THtmlTag {
 public:
  // The order of the attribute list: that of an ignore-case table of this
  // many buckets.
  static constexpr uint32_t kAttributeBuckets = 89;

  THtmlTag() = default;
  // Reads a tag text from "<" to ">". A text without the closing ">" is read
  // as far as it goes.
  explicit THtmlTag(std::string_view tagText);

  // Lower-cased; a closing tag's name begins with "/".
  const std::string& Name() const { return name_; }
  // One entry per distinct name (the last one written wins), in table order.
  const std::vector<THtmlAttribute>& Attributes() const { return attributes_; }
  // The names, one per line (CR LF between them), in table order.
  std::string AttributeNames() const;
  // The value of the attribute, the name compared without regard to case;
  // empty when there is none.
  std::string AttributeValue(std::string_view name) const;

 private:
  std::string name_;
  std::vector<THtmlAttribute> attributes_;
};

class THtmlParser {
 public:
  THtmlParser() = default;
  explicit THtmlParser(std::string_view html) { Parse(html); }

  // Forgets the previous text's tags and plain text and reads this one.
  void Parse(std::string_view html);
  // Frees the tags; the plain text stays.
  void Clear() { tags_.clear(); }

  int Count() const { return static_cast<int>(tags_.size()); }
  // The tag at a 0-based position, or nullptr outside 0 .. Count() - 1. The
  // tag lives until the next Parse or Clear.
  const THtmlTag* TagAt(int index) const;
  // The bytes outside tags, each "<br>" (in any case) replaced by CR LF.
  const std::string& PlainText() const { return plainText_; }

 private:
  std::vector<THtmlTag> tags_;
  std::string plainText_;
};

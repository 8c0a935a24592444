// TStringList: the ordered list of byte strings behind the Strings object and
// the section and key lists of the INI stores, with its text and comma-text
// forms. Items compare without regard to ASCII letter case; while the list is
// sorted, items go in at their place and an item equal to one present is not
// added. TTextLines: lines kept as one text, for texts too large to hold as a
// string per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// The lines of a text: a line ends at CR LF, a lone CR or a lone LF; a final
// line break adds no empty line.
std::vector<std::string> SplitTextLines(std::string_view text);

// Hands each line of the text, cut as SplitTextLines cuts it, to line as a
// part of the text (no copy).
template <typename TLineVisitor>
void ForEachTextLine(std::string_view text, TLineVisitor&& line) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t brk = text.find_first_of("\r\n", start);
    if (brk == std::string_view::npos) {
      line(text.substr(start));
      return;
    }
    line(text.substr(start, brk - start));
    start = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
  }
}

// Lines kept as one text, each followed by CR LF and holding no CR or LF: a
// text of many short lines (a mail message) takes no more room than its
// bytes. A line is found by looking for its end, so lines are visited in
// order, and the lines from one place to another are a part of the text.
class TTextLines {
 public:
  class TIterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    TIterator() = default;
    std::string_view operator*() const { return std::string_view(*text_).substr(at_, end_ - at_); }
    TIterator& operator++();
    TIterator operator++(int) {
      TIterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const TIterator& other) const { return at_ == other.at_; }
    // Where the line begins in the text.
    size_t Offset() const { return at_; }

   private:
    friend class TTextLines;
    TIterator(const std::string* text, size_t at);
    const std::string* text_ = nullptr;
    size_t at_ = 0;
    size_t end_ = 0;  // where its CR LF is
  };

  TTextLines() = default;
  // The lines of the text, cut as SplitTextLines cuts it; a text in the
  // kept form already is taken as it is.
  explicit TTextLines(std::string text);

  TIterator begin() const { return TIterator(&text_, 0); }
  TIterator end() const { return TIterator(&text_, text_.size()); }
  bool Empty() const { return text_.empty(); }
  size_t Count() const;
  // Every line followed by CR LF.
  const std::string& Text() const { return text_; }
  // The lines from first up to last, each followed by CR LF.
  std::string_view Text(TIterator first, TIterator last) const {
    return std::string_view(text_).substr(first.at_, last.at_ - first.at_);
  }
  // One line; a CR or LF inside it ends it there and starts the next, as in
  // a text.
  void Add(std::string_view line);
  // The lines of the text, cut as SplitTextLines cuts it.
  void AddText(std::string_view text);
  // Drops the lines before the one at.
  void EraseBefore(TIterator at);
  // Room for a text of that size.
  void Reserve(size_t size) { text_.reserve(size); }
  void Clear() { text_.clear(); }
  bool operator==(const TTextLines& other) const { return text_ == other.text_; }

 private:
  std::string text_;
};
// The comparison of list items, section and key names: negative, 0 or
// positive, ASCII letters without regard to case and every other byte by its
// value (the same order on every system and in every code page).
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);

class TStringList {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const std::string& Get(int32_t index) const { return items_.at(static_cast<size_t>(index)); }
  const std::vector<std::string>& Items() const { return items_; }

  // Appends (sorted: inserts at its place); the item's index, or while sorted
  // the index of the equal item already there.
  int32_t Add(std::string item);
  // These three expect an index in range, and Insert and Put an unsorted list
  // (callers check first); std::out_of_range otherwise.
  void Insert(int32_t index, std::string item);
  void Put(int32_t index, std::string item);
  void Delete(int32_t index);
  void Clear() { items_.clear(); }

  // The first equal item's index, or -1.
  int32_t IndexOf(std::string_view item) const;
  void Sort();
  bool Sorted() const { return sorted_; }
  // Setting it sorts the list.
  void SetSorted(bool sorted);

  // Every item followed by CR LF; setting replaces the items by the lines.
  std::string Text() const;
  void SetText(std::string_view text);
  // Items joined by ","; those with blanks, control characters, "," or '"'
  // in double quotes. A single empty item reads as "".
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

 private:
  // Where item belongs in the sorted list; found tells whether it is there.
  int32_t SortedPlace(std::string_view item, bool& found) const;

  std::vector<std::string> items_;
  bool sorted_ = false;
};

// TStringList: the ordered list of byte strings behind the Strings object and
// the section and key lists of the INI stores, with its text and comma-text
// forms. Items compare without regard to ASCII letter case; while the list is
// sorted, items go in at their place and an item equal to one present is not
// added.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The lines of a text: a line ends at CR LF, a lone CR or a lone LF; a final
// line break adds no empty line.
std::vector<std::string> SplitTextLines(std::string_view text);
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

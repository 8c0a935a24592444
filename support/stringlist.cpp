/*
 * Cuts text into lines, keeps lines as one CR LF text, and maintains a list of strings that
 * compares without regard to ASCII case. Every text entering the one-text form is either verified
 * to be in kept form or rewritten by one normalising helper, and the iterators and the line count
 * rely on that. In the string list, a flag decides whether adding appends or goes through a binary
 * search. The search needs the items already in order, so the flag is set only after sorting. Both
 * text setters clear the items and feed the new ones through the same add, so a sorted list orders
 * and merges them too.
 */
#include "support/stringlist.h"

#include <algorithm>
#include <stdexcept>

#include "support/myclasses.h"

namespace {

// Goes through unsigned char so that bytes from 0x80 up compare as large values, not negative
// ones. Folding is to lower case, which places "_" (95) before "B" (folded to 98).
unsigned char Folded(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// Blanks and control characters end an unquoted comma-text item.
bool IsSeparatorByte(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool NeedsQuotes(std::string_view item) {
  for (const char c : item) {
    if (IsSeparatorByte(c) || c == '"' || c == ',') return true;
  }
  return false;
}

// Doubles inner quotes so that TakeQuoted can tell them from the closing one: a"b becomes "a""b".
std::string Quoted(std::string_view item) {
  std::string out = "\"";
  for (const char c : item) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

// The quoted item at text[pos] (pos at the opening quote); pos ends after the
// closing quote, or at the end when there is none.
std::string TakeQuoted(std::string_view text, size_t& pos) {
  std::string item;
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] != '"') {
      item += text[pos];
    } else if (pos + 1 < text.size() && text[pos + 1] == '"') {
      item += '"';
      ++pos;
    } else {
      ++pos;
      break;
    }
  }
  return item;
}

// The sign is tested before the cast, because -1 as size_t would be a huge number.
void CheckIndex(int32_t index, size_t limit) {
  if (index < 0 || static_cast<size_t>(index) >= limit) throw std::out_of_range("list index " + std::to_string(index));
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// The text with each line break (CR LF, lone CR, lone LF) as CR LF.
void AppendWithCrLf(std::string& out, std::string_view text) {
  size_t start = 0;
  for (;;) {
    // With "a\r\rb" the search stops at 1 and 2, each a lone CR, giving "a\r\n\r\nb"; a CR LF pair
    // advances by 2 so that it counts as one break.
    const size_t brk = text.find_first_of("\r\n", start);
    out.append(text.substr(start, brk == std::string_view::npos ? std::string_view::npos : brk - start));
    if (brk == std::string_view::npos) return;
    out += "\r\n";
    start = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
  }
}

// Every line break a CR LF and the last line ended.
bool IsInKeptForm(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') return false;
    if (text[i] != '\r') continue;
    // A CR needs its LF right behind it; the step below then skips that LF, so an LF met at the
    // top of the loop is a lone one.
    if (i + 1 == text.size() || text[i + 1] != '\n') return false;
    ++i;
  }
  return text.empty() || text.back() == '\n';
}

}  // namespace

std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  ForEachTextLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

TTextLines::TIterator::TIterator(const std::string* text, size_t at) : text_(text), at_(at) {
  // Looking for CR alone is enough, since in kept form a CR occurs only in a line's ending. At the
  // end of the text both offsets equal its size, which matches end().
  end_ = at_ < text_->size() ? text_->find('\r', at_) : at_;
}

TTextLines::TIterator& TTextLines::TIterator::operator++() {
  // Steps over the CR LF; stepping an iterator already at the end would move it past the text.
  at_ = end_ + 2;
  end_ = at_ < text_->size() ? text_->find('\r', at_) : at_;
  return *this;
}

TTextLines::TTextLines(std::string text) {
  if (IsInKeptForm(text)) {
    text_ = std::move(text);
    return;
  }
  AddText(text);
}

// One CR per line in kept form, so counting them counts the lines, at the cost of a full scan.
size_t TTextLines::Count() const { return static_cast<size_t>(std::count(text_.begin(), text_.end(), '\r')); }

void TTextLines::Add(std::string_view line) {
  AppendWithCrLf(text_, line);
  text_ += "\r\n";
}

void TTextLines::AddText(std::string_view text) {
  AppendWithCrLf(text_, text);
  // A final line break adds no empty line.
  if (!text.empty() && !IsLineBreak(text.back())) text_ += "\r\n";
}

// Offsets of the remaining lines shrink by the erased length, so iterators obtained earlier no
// longer fit.
void TTextLines::EraseBefore(TIterator at) { text_.erase(0, at.at_); }

int AnsiCompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = Folded(a[i]), y = Folded(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one string is a prefix of the other, the shorter comes first: "ab" before "abc".
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  // Folding never changes a length, so differing sizes settle the answer without comparing bytes.
  return a.size() == b.size() && AnsiCompareText(a, b) == 0;
}

int32_t TStringList::SortedPlace(std::string_view item, bool& found) const {
  size_t low = 0, high = items_.size();
  // Everything before low is less than item and everything from high on is not, so low ends at the
  // first equal item, or where item would go.
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (AnsiCompareText(items_[middle], item) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  found = low < items_.size() && AnsiCompareText(items_[low], item) == 0;
  return static_cast<int32_t>(low);
}

int32_t TStringList::Add(std::string item) {
  if (!sorted_) {
    items_.push_back(std::move(item));
    return Count() - 1;
  }
  bool found = false;
  const int32_t place = SortedPlace(item, found);
  // A duplicate, even one differing only in case, is dropped and the spelling already present
  // stays.
  if (!found) items_.insert(items_.begin() + place, std::move(item));
  return place;
}

void TStringList::Insert(int32_t index, std::string item) {
  if (sorted_) throw std::out_of_range("insert into a sorted list");
  // The limit is one above the size, so an index equal to the count appends.
  CheckIndex(index, items_.size() + 1);
  items_.insert(items_.begin() + index, std::move(item));
}

void TStringList::Put(int32_t index, std::string item) {
  if (sorted_) throw std::out_of_range("replace in a sorted list");
  CheckIndex(index, items_.size());
  items_[static_cast<size_t>(index)] = std::move(item);
}

void TStringList::Delete(int32_t index) {
  CheckIndex(index, items_.size());
  items_.erase(items_.begin() + index);
}

int32_t TStringList::IndexOf(std::string_view item) const {
  if (sorted_) {
    bool found = false;
    const int32_t place = SortedPlace(item, found);
    return found ? place : -1;
  }
  for (size_t i = 0; i < items_.size(); ++i) {
    if (AnsiSameText(items_[i], item)) return static_cast<int32_t>(i);
  }
  return -1;
}

void TStringList::Sort() {
  ListQuickSort(items_, [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b); });
}

void TStringList::SetSorted(bool sorted) {
  // Sorts only when switching on; equal items already present are not removed here.
  if (sorted && !sorted_) Sort();
  sorted_ = sorted;
}

std::string TStringList::Text() const {
  std::string text;
  for (const std::string& item : items_) {
    text += item;
    text += "\r\n";
  }
  return text;
}

void TStringList::SetText(std::string_view text) {
  Clear();
  for (std::string& line : SplitTextLines(text)) Add(std::move(line));
}

std::string TStringList::CommaText() const {
  // Without this, a list of one empty item would give the same text as an empty list.
  if (items_.size() == 1 && items_[0].empty()) return "\"\"";
  std::string text;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) text += ',';
    text += NeedsQuotes(items_[i]) ? Quoted(items_[i]) : items_[i];
  }
  return text;
}

void TStringList::SetCommaText(std::string_view text) {
  Clear();
  size_t pos = 0;
  const auto skipSeparators = [&] {
    while (pos < text.size() && IsSeparatorByte(text[pos])) ++pos;
  };
  skipSeparators();
  while (pos < text.size()) {
    if (text[pos] == '"') {
      // Text directly after the closing quote starts another item, so "a"b gives a and b.
      Add(TakeQuoted(text, pos));
    } else {
      // At a comma nothing is consumed and an empty item is added, which is how a,,b yields three
      // items.
      const size_t start = pos;
      while (pos < text.size() && !IsSeparatorByte(text[pos]) && text[pos] != ',') ++pos;
      Add(std::string(text.substr(start, pos - start)));
    }
    skipSeparators();
    if (pos < text.size() && text[pos] == ',') {
      if (++pos == text.size()) Add(std::string());  // a comma at the very end
      skipSeparators();
    }
  }
}

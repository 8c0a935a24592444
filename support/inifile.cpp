/*
 * Parses INI text into a vector of sections, each holding its lines as single strings that are
 * split again on lookup. Reads and changes locate the section with Find and the line with FindKey;
 * both search backward, so they agree on which duplicate counts. Pointers returned by Find lead
 * into sections_ and must not be used after that vector changes.
 */
#include "support/inifile.h"

#include "support/stringlist.h"

namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed and would be trimmed
// as blanks.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The result is a view into the caller's text and must not outlive it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

// The key name of a stored line: the text before its first "=" (trimmed
// when read); empty for a line without "=".
std::string_view KeyOf(std::string_view line) {
  const size_t equals = line.find('=');
  return equals == std::string_view::npos ? std::string_view() : line.substr(0, equals);
}

}  // namespace

TMemIniFile::TMemIniFile(std::string_view text) {
  for (const std::string& raw : SplitTextLines(text)) {
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      // "[ Main ]" is stored as "Main", and "[]" starts a section with an empty name.
      sections_.push_back({std::string(Trim(line.substr(1, line.size() - 2))), {}});
      continue;
    }
    if (sections_.empty()) continue;
    // Only the first "=" separates, so "path = a=b" is stored as "path=a=b".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      sections_.back().lines.emplace_back(line);
    } else {
      sections_.back().lines.push_back(std::string(Trim(line.substr(0, equals))) + "=" +
                                       std::string(Trim(line.substr(equals + 1))));
    }
  }
}

const TMemIniFile::TSection* TMemIniFile::Find(std::string_view section) const {
  for (auto it = sections_.rbegin(); it != sections_.rend(); ++it) {
    if (AnsiSameText(it->name, section)) return &*it;
  }
  return nullptr;
}

TMemIniFile::TSection* TMemIniFile::Find(std::string_view section) {
  return const_cast<TSection*>(static_cast<const TMemIniFile*>(this)->Find(section));
}

int TMemIniFile::FindKey(const TSection& section, std::string_view key) {
  // The index is signed so that the countdown can end at -1. With lines "a=1", "b=2", "a=3", key
  // "a" gives 2.
  for (int i = static_cast<int>(section.lines.size()) - 1; i >= 0; --i) {
    const std::string& line = section.lines[static_cast<size_t>(i)];
    // The test for "=" is needed because KeyOf returns empty text both for "=x" and for a line
    // without "=".
    if (line.find('=') != std::string::npos && AnsiSameText(KeyOf(line), key)) return i;
  }
  return -1;
}

bool TMemIniFile::ReadString(std::string_view section, std::string_view key, std::string& value) const {
  const TSection* found = Find(section);
  const int index = found ? FindKey(*found, key) : -1;
  // value is left untouched on failure, so a caller can preset a default.
  if (index < 0) return false;
  const std::string& line = found->lines[static_cast<size_t>(index)];
  value = line.substr(line.find('=') + 1);
  return true;
}

// Key and value are stored as given, without the constructor's trimming. The key must not contain
// "=", since lookups split at the first one.
void TMemIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  TSection* found = Find(section);
  if (!found) {
    sections_.push_back({std::string(section), {}});
    // Taken after push_back, which may move the sections in memory.
    found = &sections_.back();
  }
  std::string line = std::string(key) + "=" + std::string(value);
  const int index = FindKey(*found, key);
  if (index >= 0) {
    found->lines[static_cast<size_t>(index)] = std::move(line);
  } else {
    found->lines.push_back(std::move(line));
  }
}

// Removes just the last line with that key, so an earlier duplicate becomes the one that
// ReadString finds.
void TMemIniFile::DeleteKey(std::string_view section, std::string_view key) {
  TSection* found = Find(section);
  const int index = found ? FindKey(*found, key) : -1;
  if (index >= 0) found->lines.erase(found->lines.begin() + index);
}

void TMemIniFile::EraseSection(std::string_view section) {
  const TSection* found = Find(section);
  // Subtracting the start of the vector's storage turns the pointer into an index. An earlier
  // section of the same name stays and is found next.
  if (found) sections_.erase(sections_.begin() + (found - sections_.data()));
}

std::vector<std::string> TMemIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> names;
  if (const TSection* found = Find(section)) {
    // One name is added per line, with duplicates and empty names kept.
    for (const std::string& line : found->lines) names.emplace_back(KeyOf(line));
  }
  return names;
}

std::vector<std::string> TMemIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const TSection& section : sections_) names.push_back(section.name);
  return names;
}

// A section emptied by DeleteKey counts as absent here, though ReadSections still lists it.
bool TMemIniFile::SectionExists(std::string_view section) const {
  const TSection* found = Find(section);
  return found && !found->lines.empty();
}

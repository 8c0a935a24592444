// TMemIniFile: an INI file read into memory once and queried by section and
// key. Changes stay in memory; the file on disk is never written.
//
// Reading: lines are trimmed of blanks and control characters; empty lines
// and those beginning with ";" are skipped; "[name]" starts a section; lines
// before the first section are ignored. Every other line belongs to its
// section as it stands: "name = value" is a key (name and value trimmed), a
// line without "=" counts for the section but no key can find it. Repeated
// section or key names: lookups find the last.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TMemIniFile {
 public:
  TMemIniFile() = default;
  explicit TMemIniFile(std::string_view text);

  // The key's value; false when the section or the key is missing.
  bool ReadString(std::string_view section, std::string_view key, std::string& value) const;
  // Sets the key, adding the section and the key as needed.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);
  // The key names of the section in file order (a line without "=" gives an
  // empty name); empty when there is no such section.
  std::vector<std::string> ReadSection(std::string_view section) const;
  std::vector<std::string> ReadSections() const;
  // The section exists and holds at least one line.
  bool SectionExists(std::string_view section) const;

 private:
  struct TSection {
    std::string name;
    std::vector<std::string> lines;  // "name=value" as stored
  };

  const TSection* Find(std::string_view section) const;
  TSection* Find(std::string_view section);
  // The index of the section's last line with that key name, or -1.
  static int FindKey(const TSection& section, std::string_view key);

  std::vector<TSection> sections_;
};

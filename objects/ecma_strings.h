// The string list and the two section-and-key stores. Strings is an ordered
// list of strings (class name "StringList") with text, comma-text and file
// forms and index access s[i]; Ini answers queries on an INI file read into
// memory (changes stay in memory); RegIni reads and writes keys of the
// registry store below HKEY_CURRENT_USER at once. The stores hand section and
// key lists back as new Strings objects.
#pragma once

#include <string>
#include <vector>

#include "engine/ecma_type.h"
#include "platform/registry.h"
#include "support/inifile.h"
#include "support/stringlist.h"

class TJStringsObject : public TJObject {
 public:
  static const TJClassInfo Class;
  // Arguments are ignored: the list starts empty.
  TJStringsObject(TJObjectFactory* factory, const TJValueList* args);

  TStringList& List() { return list_; }

  // Index-style names that read as integers address the items.
  void GetValue(std::string_view name, bool indexStyle, TJValue& out) override;
  void SetValue(std::string_view name, const TJValue& value, bool indexStyle) override;
  bool GetIndexValue(int32_t index, TJValue& out) override;
  bool SetIndexValue(int32_t index, const TJValue& value) override;
  // "0" to count-1.
  void GetPropertyNames(std::vector<std::string>& names) override;

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void Add(const TJValueList& args, TJValue& result);
  void Insert(const TJValueList& args, TJValue& result);
  void Delete(const TJValueList& args, TJValue& result);
  void Clear(const TJValueList& args, TJValue& result);
  void IndexOf(const TJValueList& args, TJValue& result);
  void Sort(const TJValueList& args, TJValue& result);
  void SaveToFile(const TJValueList& args, TJValue& result);
  void LoadFromFile(const TJValueList& args, TJValue& result);
  void Assign(const TJValueList& args, TJValue& result);
  void AddStrings(const TJValueList& args, TJValue& result);

  void GetText(TJValue& value);
  void SetText(const TJValue& value);
  void GetCommaText(TJValue& value);
  void SetCommaText(const TJValue& value);
  void GetCount(TJValue& value);
  void GetSorted(TJValue& value);
  void SetSorted(const TJValue& value);

  // The texts addStrings would append for source; raises for an object that
  // is neither a string list nor an array.
  std::vector<std::string> SourceItems(const TJValue& source) const;
  void ReadItem(int32_t index, std::string_view name, TJValue& out);
  void WriteItem(int32_t index, std::string_view name, const TJValue& value);

  TStringList list_;
};

class TJIniObject : public TJObject {
 public:
  static const TJClassInfo Class;
  // Reads the file named by the first argument (an empty store when it does
  // not exist); without one, or when it cannot be read, "ini create error".
  TJIniObject(TJObjectFactory* factory, const TJValueList* args);

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void DeleteKey(const TJValueList& args, TJValue& result);
  void EraseSection(const TJValueList& args, TJValue& result);
  void ReadSection(const TJValueList& args, TJValue& result);
  void ReadSections(const TJValueList& args, TJValue& result);
  void SectionExists(const TJValueList& args, TJValue& result);
  void Write(const TJValueList& args, TJValue& result);
  void Read(const TJValueList& args, TJValue& result);
  void GetFilename(TJValue& value);

  std::string filename_;
  TMemIniFile ini_;
};

class TJRegIniObject : public TJObject {
 public:
  static const TJClassInfo Class;
  // Opens the key named by the first argument below HKEY_CURRENT_USER,
  // creating it when missing; without one, or when the store cannot be read
  // or written, "ini create error".
  TJRegIniObject(TJObjectFactory* factory, const TJValueList* args);

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void DeleteKey(const TJValueList& args, TJValue& result);
  void EraseSection(const TJValueList& args, TJValue& result);
  void ReadSection(const TJValueList& args, TJValue& result);
  void ReadSections(const TJValueList& args, TJValue& result);
  void SectionExists(const TJValueList& args, TJValue& result);
  void Write(const TJValueList& args, TJValue& result);
  void Read(const TJValueList& args, TJValue& result);
  void GetRootKey(TJValue& value);
  void GetKey(TJValue& value);

  // The store key of a section: a section beginning with "\" is a path from
  // the root itself, any other lies below the object's key.
  std::string SectionKey(const TJValue& section) const;
  // Runs action on the store; a failure of the store raises text + key.
  template <typename Action>
  void Guarded(const char* text, Action action);

  std::string key_;
  platform::TRegistryStore store_;
};

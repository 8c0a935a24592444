/*
 * Implements three script classes over one pattern: a method table and a property table name the
 * routines, and each class descriptor ties those tables to the class. The string list keeps its
 * items in one list object that the methods, the properties and the indexed reads and writes all
 * work on. The two stores turn script arguments into section, key and value texts and pass them to
 * an in-memory INI image or to the registry store. When they hand back names, both build a new
 * string list through SetStringsResult. Faults in arguments and in files or stores mostly become
 * script errors here, while bad positions in insert and delete leave as C++ exceptions.
 */
#include "objects/ecma_strings.h"

#include <stdexcept>
#include <utility>

#include "objects/ecma_array.h"
#include "support/fileops.h"
#include "support/myclasses.h"
#include "support/numconv.h"

namespace {

// The failure messages of Strings (fixed) and of the stores (followed by the
// file or key name).
constexpr const char* kInsertError = "insert error";
constexpr const char* kDeleteError = "delete error";
constexpr const char* kSaveToFileError = "saveToFile error";
constexpr const char* kLoadFromFileError = "loadFromFile error";
// Used by assign and addStrings alike when the source argument is missing; a source of an
// unsuitable type gets kAddStringsError from SourceItems instead.
constexpr const char* kAssignMissingError = "assStrings error";
constexpr const char* kAddStringsError = "addStrings error";
constexpr const char* kIniCreateError = "ini create error";
constexpr const char* kDeleteKeyError = "deleteKey error: ";
constexpr const char* kEraseSectionError = "eraseSection error: ";
constexpr const char* kReadSectionError = "readSection error: ";
constexpr const char* kReadSectionsError = "readSections error: ";
constexpr const char* kWriteError = "write error: ";
constexpr const char* kReadError = "read error: ";
// The rootKey property answers with this fixed text; the store calls below take key paths without
// it.
constexpr const char* kRootKey = "HKEY_CURRENT_USER";
constexpr const char* kSortedListError = "Operation not allowed on sorted list";

// Being noreturn, it lets the callers go straight on to the item access after their range check.
// The message is the index as the script wrote it.
[[noreturn]] void RaiseIndex(std::string_view name) { RaiseError(TJErrorClass::EIndexError, std::string(name)); }

// A new Strings object holding items, in the factory where self's results go.
void SetStringsResult(TJObject& self, const std::vector<std::string>& items, TJValue& result) {
  // The new list has to be made by a factory. Without one there is nowhere to create it, which is
  // reported as an error of the program and not as a script error.
  TJObjectFactory* factory = self.ResultFactory();
  if (!factory) throw std::logic_error("an object without a factory cannot make string lists");
  // The local pointer holds the list while it is filled and until the result has been given the
  // object, so it must stay in scope up to SetObject.
  TJPtr<TJStringsObject> list = factory->Make<TJStringsObject>(nullptr);
  for (const std::string& item : items) list->List().Add(item);
  result.SetObject(list.get());
}

// The text of argument i.
std::string Text(const TJValueList& args, int32_t i) { return args.Item(i).AsString(); }

}  // namespace

// ---------------------------------------------------------------------------
// Strings

const TJMethodEntry TJStringsObject::kMethods[] = {
    {"add", JMethod<&TJStringsObject::Add>},
    {"insert", JMethod<&TJStringsObject::Insert>},
    {"delete", JMethod<&TJStringsObject::Delete>},
    {"clear", JMethod<&TJStringsObject::Clear>},
    {"indexOf", JMethod<&TJStringsObject::IndexOf>},
    {"sort", JMethod<&TJStringsObject::Sort>},
    {"saveToFile", JMethod<&TJStringsObject::SaveToFile>},
    {"loadFromFile", JMethod<&TJStringsObject::LoadFromFile>},
    {"assign", JMethod<&TJStringsObject::Assign>},
    {"addStrings", JMethod<&TJStringsObject::AddStrings>},
};

// length and count share one getter and have no setter, so the size changes through the items or
// the text forms.
const TJPropertyEntry TJStringsObject::kProperties[] = {
    {"text", TJPropertyType::String, JGetter<&TJStringsObject::GetText>, JSetter<&TJStringsObject::SetText>},
    {"commaText", TJPropertyType::String, JGetter<&TJStringsObject::GetCommaText>,
     JSetter<&TJStringsObject::SetCommaText>},
    {"length", TJPropertyType::Integer, JGetter<&TJStringsObject::GetCount>, nullptr},
    {"count", TJPropertyType::Integer, JGetter<&TJStringsObject::GetCount>, nullptr},
    {"sorted", TJPropertyType::Boolean, JGetter<&TJStringsObject::GetSorted>, JSetter<&TJStringsObject::SetSorted>},
};

const TJClassInfo TJStringsObject::Class = JClass<TJStringsObject>({
    .name = "Strings",
    .methods = kMethods,
    .properties = kProperties,
    .className = "StringList",
    .indexStyleGetValue = true,
});

TJStringsObject::TJStringsObject(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) {
}

// Valid indexes run from 0 to count-1: with three items, 2 reads the last and 3 raises
// EIndexError. The name is passed along just for the message.
void TJStringsObject::ReadItem(int32_t index, std::string_view name, TJValue& out) {
  if (index < 0 || index >= list_.Count()) RaiseIndex(name);
  out.SetString(list_.Get(index));
}

// A sorted list refuses every indexed write, since replacing an item in place could break the
// order. The checks come before AsString, so a refused write neither converts the value nor
// touches the list.
void TJStringsObject::WriteItem(int32_t index, std::string_view name, const TJValue& value) {
  if (index < 0 || index >= list_.Count() || list_.Sorted()) RaiseIndex(name);
  list_.Put(index, value.AsString());
}

// A name that reads as an integer is taken as an item index and nothing else: with two items,
// s["1"] reads the second and s["7"] raises EIndexError without a member lookup. Other names, such
// as s["count"], and everything in dot style go on to the base class.
void TJStringsObject::GetValue(std::string_view name, bool indexStyle, TJValue& out) {
  int32_t index = 0;
  if (indexStyle && TryStrToInt(name, index)) {
    ReadItem(index, name, out);
    return;
  }
  TJObject::GetValue(name, indexStyle, out);
}

// Splits names the same way as GetValue, so an index that can be read is also the one that is
// written. The two tests have to stay alike.
void TJStringsObject::SetValue(std::string_view name, const TJValue& value, bool indexStyle) {
  int32_t index = 0;
  if (indexStyle && TryStrToInt(name, index)) {
    WriteItem(index, name, value);
    return;
  }
  TJObject::SetValue(name, value, indexStyle);
}

// The entry for an index that is already a number. It returns true or raises, so a caller never
// gets false for an index out of range; the number is turned into text for the error message.
bool TJStringsObject::GetIndexValue(int32_t index, TJValue& out) {
  ReadItem(index, std::to_string(index), out);
  return true;
}

bool TJStringsObject::SetIndexValue(int32_t index, const TJValue& value) {
  WriteItem(index, std::to_string(index), value);
  return true;
}

// Lists the item indexes alone. Properties such as text or count are left out, and the base class
// is not asked for more names.
void TJStringsObject::GetPropertyNames(std::vector<std::string>& names) {
  for (int32_t i = 0; i < list_.Count(); ++i) names.push_back(std::to_string(i));
}

// Without an argument an empty string is added. The result is the number the list's own Add
// returns.
void TJStringsObject::Add(const TJValueList& args, TJValue& result) {
  result.SetInteger(list_.Add(args.Has(1) ? Text(args, 0) : std::string()));
}

// An index outside the list, or an insert into a sorted list, is a fault of
// the script that ends the run (no try statement stops it); the list is left
// as it was.
void TJStringsObject::Insert(const TJValueList& args, TJValue&) {
  // A missing argument is a script error raised with RaiseError, unlike the two faults below,
  // which are thrown as C++ exceptions.
  if (!args.Has(2)) RaiseError(TJErrorClass::EStringsError, kInsertError);
  const int32_t index = args.Item(0).AsInteger();
  if (list_.Sorted()) throw std::runtime_error(std::string(kSortedListError) + " (" + std::to_string(index) + ")");
  // An index equal to the count is allowed and appends: with three items, 3 puts the text at the
  // end and 4 throws. The sorted test stands first, so a sorted list gives its own message even
  // when the index is bad too.
  if (index < 0 || index > list_.Count()) throw EListError(index);
  list_.Insert(index, Text(args, 1));
}

// Unlike insert, the index must name an existing item: with three items, 2 is the last one
// accepted. A sorted list is not refused, because taking an item out leaves the others in order.
void TJStringsObject::Delete(const TJValueList& args, TJValue&) {
  if (!args.Has(1)) RaiseError(TJErrorClass::EStringsError, kDeleteError);
  const int32_t index = args.Item(0).AsInteger();
  if (index < 0 || index >= list_.Count()) throw EListError(index);
  list_.Delete(index);
}

void TJStringsObject::Clear(const TJValueList&, TJValue& result) {
  list_.Clear();
  result.SetBool(true);
}

// Without an argument no search is made and the answer is -1.
void TJStringsObject::IndexOf(const TJValueList& args, TJValue& result) {
  result.SetInteger(args.Has(1) ? list_.IndexOf(Text(args, 0)) : -1);
}

void TJStringsObject::Sort(const TJValueList&, TJValue&) { list_.Sort(); }

// Only an EOSError is turned into the script error; an exception of another type passes through
// unchanged. The result is set after the write, so true is given only when no error was raised.
void TJStringsObject::SaveToFile(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) RaiseError(TJErrorClass::EStringsError, kSaveToFileError);
  try {
    SaveFileAtomically(Text(args, 0), list_.Text());
  } catch (const EOSError&) {
    RaiseError(TJErrorClass::EStringsError, kSaveToFileError);
  }
  result.SetBool(true);
}

void TJStringsObject::LoadFromFile(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) RaiseError(TJErrorClass::EStringsError, kLoadFromFileError);
  // The file is read into a local text first. If the read fails, the error is raised before
  // SetText, and the list keeps its former items.
  std::string text;
  try {
    text = LoadFile(Text(args, 0));
  } catch (const EOSError&) {
    RaiseError(TJErrorClass::EStringsError, kLoadFromFileError);
  }
  list_.SetText(text);
  result.SetBool(true);
}

// Turns the argument of assign and addStrings into plain texts. A value that is not an object
// gives one item, a string list gives a copy of its items, and an array gives the string form of
// each element in order. A null object pointer would fail both casts and end in the error. The
// result is a separate vector, which matters when the source is the very list being changed.
std::vector<std::string> TJStringsObject::SourceItems(const TJValue& source) const {
  if (!source.IsObject()) return {source.AsString()};
  TJObject* object = source.ObjectValue();
  if (auto* strings = dynamic_cast<TJStringsObject*>(object)) return strings->list_.Items();
  auto* array = dynamic_cast<TJArrayObject*>(object);
  if (!array) RaiseError(TJErrorClass::EStringsError, kAddStringsError);
  std::vector<std::string> items;
  const TJValueList& elements = array->Elements();
  for (int32_t i = 0; i < elements.Count(); ++i) items.push_back(elements.Item(i).AsString());
  return items;
}

// The source is read before the list is cleared, so s.assign(s) keeps the
// items and a refused source leaves the list as it was.
void TJStringsObject::Assign(const TJValueList& args, TJValue&) {
  if (!args.Has(1)) RaiseError(TJErrorClass::EStringsError, kAssignMissingError);
  std::vector<std::string> items = SourceItems(args.Item(0));
  list_.Clear();
  for (std::string& item : items) list_.Add(std::move(item));
}

// The loop runs over the vector returned by SourceItems, not over the source list, so
// s.addStrings(s) adds the items present at the start and does not chase its own additions.
void TJStringsObject::AddStrings(const TJValueList& args, TJValue&) {
  if (!args.Has(1)) RaiseError(TJErrorClass::EStringsError, kAssignMissingError);
  for (std::string& item : SourceItems(args.Item(0))) list_.Add(std::move(item));
}

void TJStringsObject::GetText(TJValue& value) { value.SetString(list_.Text()); }

void TJStringsObject::SetText(const TJValue& value) { list_.SetText(value.AsString()); }

void TJStringsObject::GetCommaText(TJValue& value) { value.SetString(list_.CommaText()); }

void TJStringsObject::SetCommaText(const TJValue& value) { list_.SetCommaText(value.AsString()); }

void TJStringsObject::GetCount(TJValue& value) { value.SetInteger(list_.Count()); }

void TJStringsObject::GetSorted(TJValue& value) { value.SetBool(list_.Sorted()); }

// While the list is sorted, insert and indexed writes are refused; add and delete stay available.
void TJStringsObject::SetSorted(const TJValue& value) { list_.SetSorted(value.AsBool()); }

// ---------------------------------------------------------------------------
// Ini

const TJMethodEntry TJIniObject::kMethods[] = {
    {"deleteKey", JMethod<&TJIniObject::DeleteKey>},
    {"eraseSection", JMethod<&TJIniObject::EraseSection>},
    {"readSection", JMethod<&TJIniObject::ReadSection>},
    {"readSections", JMethod<&TJIniObject::ReadSections>},
    {"sectionExists", JMethod<&TJIniObject::SectionExists>},
    {"write", JMethod<&TJIniObject::Write>},
    {"read", JMethod<&TJIniObject::Read>},
};

const TJPropertyEntry TJIniObject::kProperties[] = {
    {"filename", TJPropertyType::String, JGetter<&TJIniObject::GetFilename>, nullptr},
};

const TJClassInfo TJIniObject::Class = JClass<TJIniObject>({
    .name = "Ini",
    .methods = kMethods,
    .properties = kProperties,
});

// The argument list may be absent altogether, so HasArguments is asked before args is
// dereferenced.
TJIniObject::TJIniObject(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory, Class) {
  if (!HasArguments(args, 1)) RaiseError(TJErrorClass::EIniError, kIniCreateError);
  filename_ = args->Item(0).AsString();
  // A path that names nothing leaves the store empty and is no error. A directory is deliberately
  // not treated as missing: it goes on to LoadFile, and an EOSError from there becomes the create
  // error.
  if (!FileExists(filename_) && !DirectoryExists(filename_)) return;
  try {
    ini_ = TMemIniFile(LoadFile(filename_));
  } catch (const EOSError&) {
    RaiseError(TJErrorClass::EIniError, kIniCreateError);
  }
}

// The arguments are the section and then the key. The message ends with the file name, so a script
// with several stores can tell which one complained.
void TJIniObject::DeleteKey(const TJValueList& args, TJValue&) {
  if (!args.Has(2)) RaiseError(TJErrorClass::EIniError, kDeleteKeyError + filename_);
  ini_.DeleteKey(Text(args, 0), Text(args, 1));
}

void TJIniObject::EraseSection(const TJValueList& args, TJValue&) {
  if (!args.Has(1)) RaiseError(TJErrorClass::EIniError, kEraseSectionError + filename_);
  ini_.EraseSection(Text(args, 0));
}

void TJIniObject::ReadSection(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) RaiseError(TJErrorClass::EIniError, kReadSectionError + filename_);
  SetStringsResult(*this, ini_.ReadSection(Text(args, 0)), result);
}

void TJIniObject::ReadSections(const TJValueList&, TJValue& result) {
  SetStringsResult(*this, ini_.ReadSections(), result);
}

// A missing argument answers false here, where the neighbouring methods that need a section raise
// an error.
void TJIniObject::SectionExists(const TJValueList& args, TJValue& result) {
  result.SetBool(args.Has(1) && ini_.SectionExists(Text(args, 0)));
}

// Takes section, key and value, all in string form. Only the image in ini_ changes; no method of
// the class writes it back to filename_.
void TJIniObject::Write(const TJValueList& args, TJValue&) {
  if (!args.Has(3)) RaiseError(TJErrorClass::EIniError, kWriteError + filename_);
  ini_.WriteString(Text(args, 0), Text(args, 1), Text(args, 2));
}

// The third argument is the default and is required even if the key exists. The choice rests on
// the flag from ReadString, not on the text being empty, and the default is converted only when it
// is needed.
void TJIniObject::Read(const TJValueList& args, TJValue& result) {
  if (!args.Has(3)) RaiseError(TJErrorClass::EIniError, kReadError + filename_);
  std::string value;
  result.SetString(ini_.ReadString(Text(args, 0), Text(args, 1), value) ? value : Text(args, 2));
}

void TJIniObject::GetFilename(TJValue& value) { value.SetString(filename_); }

// ---------------------------------------------------------------------------
// RegIni

const TJMethodEntry TJRegIniObject::kMethods[] = {
    {"deleteKey", JMethod<&TJRegIniObject::DeleteKey>},
    {"eraseSection", JMethod<&TJRegIniObject::EraseSection>},
    {"readSection", JMethod<&TJRegIniObject::ReadSection>},
    {"readSections", JMethod<&TJRegIniObject::ReadSections>},
    {"sectionExists", JMethod<&TJRegIniObject::SectionExists>},
    {"write", JMethod<&TJRegIniObject::Write>},
    {"read", JMethod<&TJRegIniObject::Read>},
};

const TJPropertyEntry TJRegIniObject::kProperties[] = {
    {"rootKey", TJPropertyType::String, JGetter<&TJRegIniObject::GetRootKey>, nullptr},
    {"key", TJPropertyType::String, JGetter<&TJRegIniObject::GetKey>, nullptr},
};

const TJClassInfo TJRegIniObject::Class = JClass<TJRegIniObject>({
    .name = "RegIni",
    .methods = kMethods,
    .properties = kProperties,
});

// key_ is set before the store is touched, as all later section paths are built from it. The catch
// is wider than the one in Guarded: any standard exception from creating the key becomes the
// create error.
TJRegIniObject::TJRegIniObject(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory, Class) {
  if (!HasArguments(args, 1)) RaiseError(TJErrorClass::EIniError, kIniCreateError);
  key_ = args->Item(0).AsString();
  try {
    store_.CreateKey(key_);
  } catch (const std::exception&) {  // a damaged store, or one that cannot be read or written
    RaiseError(TJErrorClass::EIniError, kIniCreateError);
  }
}

// With key_ "Software\App", the section "Main" becomes "Software\App\Main", while "\Other" is
// passed on as it stands, leading backslash included. An empty section gives key_ followed by a
// backslash.
std::string TJRegIniObject::SectionKey(const TJValue& section) const {
  const std::string name = section.AsString();
  return !name.empty() && name[0] == '\\' ? name : key_ + "\\" + name;
}

// The action runs at once, inside the call, so the lambdas below may capture their arguments by
// reference. Exceptions other than the two caught here pass through, among them the logic error
// from SetStringsResult. The message names the object's own key even when the section was a path
// from the root.
template <typename Action>
void TJRegIniObject::Guarded(const char* text, Action action) {
  try {
    action();
  } catch (const platform::ERegistryStoreError&) {
    RaiseError(TJErrorClass::EIniError, text + key_);
  } catch (const EOSError&) {
    RaiseError(TJErrorClass::EIniError, text + key_);
  }
}

// The words shift by one level between script and store: a key of the script is a value in the
// store, and a section is a store key. So deleteKey calls DeleteValue, and eraseSection calls the
// store's DeleteKey.
void TJRegIniObject::DeleteKey(const TJValueList& args, TJValue&) {
  if (!args.Has(2)) RaiseError(TJErrorClass::EIniError, kDeleteKeyError + key_);
  Guarded(kDeleteKeyError, [&] { store_.DeleteValue(SectionKey(args.Item(0)), Text(args, 1)); });
}

void TJRegIniObject::EraseSection(const TJValueList& args, TJValue&) {
  if (!args.Has(1)) RaiseError(TJErrorClass::EIniError, kEraseSectionError + key_);
  Guarded(kEraseSectionError, [&] { store_.DeleteKey(SectionKey(args.Item(0))); });
}

// The names of the script's keys are the value names below the section. The list is built inside
// the guarded action, so the result is set only after the store has answered.
void TJRegIniObject::ReadSection(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) RaiseError(TJErrorClass::EIniError, kReadSectionError + key_);
  Guarded(kReadSectionError,
          [&] { SetStringsResult(*this, store_.ValueNames(SectionKey(args.Item(0))), result); });
}

// Lists the subkeys of the object's own key; there is no argument to look at another path.
void TJRegIniObject::ReadSections(const TJValueList&, TJValue& result) {
  Guarded(kReadSectionsError, [&] { SetStringsResult(*this, store_.SubKeyNames(key_), result); });
}

// A store that cannot be read has no section to offer.
void TJRegIniObject::SectionExists(const TJValueList& args, TJValue& result) {
  bool exists = false;
  if (args.Has(1)) {
    // Guarded is not used here, because it would raise an error where this method has to answer
    // false.
    try {
      exists = store_.KeyExists(SectionKey(args.Item(0)));
    } catch (const std::exception&) {
      exists = false;
    }
  }
  result.SetBool(exists);
}

// A value that cannot be stored is reported like a missing argument, so the
// script learns that its setting was not kept.
void TJRegIniObject::Write(const TJValueList& args, TJValue&) {
  if (!args.Has(3)) RaiseError(TJErrorClass::EIniError, kWriteError + key_);
  Guarded(kWriteError, [&] { store_.WriteValue(SectionKey(args.Item(0)), Text(args, 1), Text(args, 2)); });
}

// The default covers a value that is not there. A failure of the store is not hidden behind it but
// raised as a read error.
void TJRegIniObject::Read(const TJValueList& args, TJValue& result) {
  if (!args.Has(3)) RaiseError(TJErrorClass::EIniError, kReadError + key_);
  Guarded(kReadError, [&] {
    std::string value;
    result.SetString(store_.ReadValue(SectionKey(args.Item(0)), Text(args, 1), value) ? value : Text(args, 2));
  });
}

void TJRegIniObject::GetRootKey(TJValue& value) { value.SetString(kRootKey); }

void TJRegIniObject::GetKey(TJValue& value) { value.SetString(key_); }

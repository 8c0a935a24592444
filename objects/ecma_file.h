// The file-system objects. File is one named file, opened as a byte stream
// for reading or writing, or copied, moved and removed as a whole; Directory
// is one folder, made, removed, made current and searched entry by entry.
//
// Names are the script's bytes, handed to the system unchanged, with "/" as
// the delimiter. Share modes of open() are advisory locks between File
// objects (see TSafeFileStream); a conflict fails the open at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ecma_type.h"
#include "support/fileops.h"
#include "support/myclasses.h"

class TJFileObject : public TJObject {
 public:
  static const TJClassInfo Class;
  // The string form of the first argument is the file name (empty without).
  TJFileObject(TJObjectFactory* factory, const TJValueList* args);

  void ToString(const TJValue* argument, std::string& out) override;

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void Read(const TJValueList& args, TJValue& result);
  void Open(const TJValueList& args, TJValue& result);
  void Close(const TJValueList& args, TJValue& result);
  void IsOpened(const TJValueList& args, TJValue& result);
  void Write(const TJValueList& args, TJValue& result);
  void WriteLn(const TJValueList& args, TJValue& result);
  void Flush(const TJValueList& args, TJValue& result);
  void ReadLn(const TJValueList& args, TJValue& result);
  void Eof(const TJValueList& args, TJValue& result);
  void Exists(const TJValueList& args, TJValue& result);
  void Remove(const TJValueList& args, TJValue& result);
  void RenameTo(const TJValueList& args, TJValue& result);
  void CopyTo(const TJValueList& args, TJValue& result);
  void CanRead(const TJValueList& args, TJValue& result);
  void CanWrite(const TJValueList& args, TJValue& result);
  void ToStringMethod(const TJValueList& args, TJValue& result);
  void Seek(const TJValueList& args, TJValue& result);
  void ExtractName(const TJValueList& args, TJValue& result);
  void ExtractPath(const TJValueList& args, TJValue& result);
  void ExtractDir(const TJValueList& args, TJValue& result);
  void ExtractDrive(const TJValueList& args, TJValue& result);
  void ExtractExt(const TJValueList& args, TJValue& result);
  void ChangeExt(const TJValueList& args, TJValue& result);
  void ExpandUNCFilename(const TJValueList& args, TJValue& result);
  void ExtractShortPathName(const TJValueList& args, TJValue& result);

  void GetFilename(TJValue& value);
  void SetFilename(const TJValue& value);
  void GetLength(TJValue& value);
  void GetLastModified(TJValue& value);

  // Raises EFileError with the text followed by the file name.
  [[noreturn]] void Fail(const char* text) const;
  void RequireOpen(const char* text) const;
  void CloseStream();
  void WriteText(const std::string& text, TJValue& result);

  TSafeFileStream stream_;
  std::string filename_;
  bool writeMode_ = false;  // the stored open mode has the write flag
};

class TJDirectoryObject : public TJObject {
 public:
  static const TJClassInfo Class;
  // The string form of the first argument, with a "/" added, is the name.
  TJDirectoryObject(TJObjectFactory* factory, const TJValueList* args);

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  // What a search leaves out.
  enum class TFilter : uint8_t { None, Directories, Hidden };
  // What a findNext... call takes of the entries the filter lets through.
  enum class TWanted : uint8_t { Any, Files, Directories };

  void Make(const TJValueList& args, TJValue& result);
  void Remove(const TJValueList& args, TJValue& result);
  void RenameTo(const TJValueList& args, TJValue& result);
  void FindFirstFile(const TJValueList& args, TJValue& result);
  void FindNext(const TJValueList& args, TJValue& result);
  void FindNextFile(const TJValueList& args, TJValue& result);
  void FindNextDir(const TJValueList& args, TJValue& result);
  void FindFirstDir(const TJValueList& args, TJValue& result);
  void FindFirst(const TJValueList& args, TJValue& result);
  void FindClose(const TJValueList& args, TJValue& result);
  void Exists(const TJValueList& args, TJValue& result);
  void ChangeTo(const TJValueList& args, TJValue& result);
  void IncludePathDelimiter(const TJValueList& args, TJValue& result);
  void ExcludePathDelimiter(const TJValueList& args, TJValue& result);

  void GetDirname(TJValue& value);
  void SetDirname(const TJValue& value);

  [[noreturn]] void Fail(const char* text) const;
  // Starts a search (ending one still open) and answers its first entry of the
  // wanted kind.
  void StartSearch(TFilter filter, TWanted wanted, TJValue& result);
  // The next entry of the open search of the wanted kind, or null; raises
  // text when no search was started.
  void NextEntry(TWanted wanted, const char* text, TJValue& result);

  std::string dirname_;
  std::vector<TDirectoryEntry> entries_;  // of the open search
  size_t next_ = 0;                       // the entry the search goes on with
  TFilter filter_ = TFilter::None;
  bool searchOpen_ = false;
};

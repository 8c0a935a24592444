/*
 * Gives scripts two kinds of object, one working on a file by name and one on a folder. Tables tie
 * the script names to the methods, which take their arguments from a value list and answer through
 * result. A File object keeps a name and one stream: open must succeed before read, readln, write,
 * eof or seek, while the name, copy and delete methods work from the name alone. A Directory
 * object keeps a folder name and a listing taken when a search starts, which the find methods then
 * walk. Failures caught here become script errors that carry the object's name.
 */
#include "objects/ecma_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "objects/ecma_date.h"
#include "support/datetime.h"
#include "support/pathname.h"

namespace {

// The failure texts; the object's name follows each.
constexpr const char* kReadError = "read error: ";
constexpr const char* kOpenError = "can not open: ";
constexpr const char* kWriteError = "write error: ";
constexpr const char* kEofError = "eof error: ";
constexpr const char* kRemoveError = "remove error: ";
constexpr const char* kRenameError = "rename error: ";
constexpr const char* kCopyError = "copy error: ";
constexpr const char* kSeekError = "seek error: ";
constexpr const char* kMakeError = "make error: ";
constexpr const char* kFindNextError = "findNext error: ";
constexpr const char* kFindNextFileError = "findNextFile error: ";
constexpr const char* kFindNextDirError = "findNextDir error: ";

// Reads without a count take the rest of the file in blocks of this size
// once its known length is read.
constexpr size_t kReadBlock = 65535;

// A file size or position: an integer while it fits, else the exact double.
void SetFileNumber(TJValue& value, int64_t number) {
  // Both ends of the 32-bit range are tested because seek also reports through here. 2147483647
  // stays an integer and 2147483648 becomes a double, which is exact up to 2 to the power 53.
  if (number <= std::numeric_limits<int32_t>::max() && number >= std::numeric_limits<int32_t>::min()) {
    value.SetInteger(static_cast<int32_t>(number));
  } else {
    value.SetDouble(static_cast<double>(number));
  }
}

// A byte count or offset given by a script, exact beyond 32 bits; false for
// what is no finite number.
bool FileNumberOf(const TJValue& value, int64_t& number) {
  if (value.IsInteger()) {
    number = value.IntegerValue();
    return true;
  }
  const double d = value.AsDouble();
  // The limit lies just under 2 to the power 63 (about 9.22e18), so the cast below cannot
  // overflow, which would be undefined. The cast drops the fraction towards zero: 10.9 gives 10
  // and -1.5 gives -1.
  if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return false;
  number = static_cast<int64_t>(d);
  return true;
}

// A line as readln gives it: one that ended in a line feed loses every
// trailing character up to the blank (CR and LF, blanks, tabs).
void TrimLine(std::string& line) {
  // A last line without a line feed is returned whole, trailing blanks included. "ab \t\r\n"
  // becomes "ab", and "\r\n" becomes empty. The unsigned cast below matters where char is signed:
  // bytes from 128 up would count as negative there and be stripped as blanks.
  if (line.empty() || line.back() != '\n') return;
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.pop_back();
}

}  // namespace

// ---------------------------------------------------------------------------
// File

const TJMethodEntry TJFileObject::kMethods[] = {
    {"read", JMethod<&TJFileObject::Read>},
    {"open", JMethod<&TJFileObject::Open>},
    {"close", JMethod<&TJFileObject::Close>},
    {"isOpened", JMethod<&TJFileObject::IsOpened>},
    {"write", JMethod<&TJFileObject::Write>},
    {"writeln", JMethod<&TJFileObject::WriteLn>},
    {"flush", JMethod<&TJFileObject::Flush>},
    {"readln", JMethod<&TJFileObject::ReadLn>},
    {"eof", JMethod<&TJFileObject::Eof>},
    {"exists", JMethod<&TJFileObject::Exists>},
    {"remove", JMethod<&TJFileObject::Remove>},
    {"renameTo", JMethod<&TJFileObject::RenameTo>},
    {"copyTo", JMethod<&TJFileObject::CopyTo>},
    {"canRead", JMethod<&TJFileObject::CanRead>},
    {"canWrite", JMethod<&TJFileObject::CanWrite>},
    {"toString", JMethod<&TJFileObject::ToStringMethod>},
    {"seek", JMethod<&TJFileObject::Seek>},
    {"extractName", JMethod<&TJFileObject::ExtractName>},
    {"extractPath", JMethod<&TJFileObject::ExtractPath>},
    {"extractDir", JMethod<&TJFileObject::ExtractDir>},
    {"extractDrive", JMethod<&TJFileObject::ExtractDrive>},
    {"extractExt", JMethod<&TJFileObject::ExtractExt>},
    {"changeExt", JMethod<&TJFileObject::ChangeExt>},
    {"expandUNCFilename", JMethod<&TJFileObject::ExpandUNCFilename>},
    {"extractShortPathName", JMethod<&TJFileObject::ExtractShortPathName>},
};

// A null setter marks a property that has a getter only. Both such values are worked out afresh at
// each read, so nothing has to be updated after a write.
const TJPropertyEntry TJFileObject::kProperties[] = {
    {"filename", TJPropertyType::String, JGetter<&TJFileObject::GetFilename>, JSetter<&TJFileObject::SetFilename>},
    {"length", TJPropertyType::Integer, JGetter<&TJFileObject::GetLength>, nullptr},
    {"lastModified", TJPropertyType::Object, JGetter<&TJFileObject::GetLastModified>, nullptr},
};

const TJClassInfo TJFileObject::Class = JClass<TJFileObject>({
    .name = "File",
    .methods = kMethods,
    .properties = kProperties,
});

TJFileObject::TJFileObject(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory, Class) {
  // Only the name is stored; the disk is not touched until a method needs it, so a name that does
  // not exist is accepted here.
  if (HasArguments(args, 1)) filename_ = args->Item(0).AsString();
}

void TJFileObject::ToString(const TJValue*, std::string& out) { out = filename_; }

// Callers count on this not returning: Write, for one, reads its first argument straight after the
// check that calls it. The name in the message is the one held at this moment, so it must be
// called before filename_ changes.
void TJFileObject::Fail(const char* text) const { RaiseError(TJErrorClass::EFileError, text + filename_); }

void TJFileObject::RequireOpen(const char* text) const {
  if (!stream_.IsOpen()) Fail(text);
}

// The mode goes back together with the stream, so writeMode_ can be true only after a successful
// open for writing.
void TJFileObject::CloseStream() {
  stream_.Close(false);
  writeMode_ = false;
}

void TJFileObject::Read(const TJValueList& args, TJValue& result) {
  RequireOpen(kReadError);
  const int64_t position = stream_.Position();
  // With 100 bytes and position 40 this gives 60. A position past the end, say 120, would give -20
  // and is raised to 0, and a negative position is taken as 0.
  const int64_t left = std::max<int64_t>(stream_.Size() - std::max<int64_t>(position, 0), 0);
  int64_t wanted = left;
  // A count that is zero, negative or no finite number gives an empty text, not an error. When
  // FileNumberOf refuses the value, wanted is not used again.
  if (args.Has(1) && (!FileNumberOf(args.Item(0), wanted) || wanted <= 0)) {
    result.SetString(std::string());
    return;
  }
  // Never more memory than the file has bytes left, and never a text too
  // long for a string value: that is refused before anything is read.
  const auto size = static_cast<uint64_t>(std::min(wanted, left));
  CheckStringLength(size);
  std::string bytes(static_cast<size_t>(size), '\0');
  // The buffer starts out filled with zero bytes; cutting it to the count really read keeps them
  // out of the result when the stream delivers less than asked.
  bytes.resize(stream_.Read(bytes.data(), bytes.size()));
  // Only a read without a count goes on past the known length, until a read returns 0 bytes. This
  // also picks up the contents of a file whose reported size is 0.
  if (!args.Has(1)) {
    // A file that grew since its length was read gives the rest too.
    char block[kReadBlock];
    while (const size_t n = stream_.Read(block, sizeof block)) AppendWithinLimit(bytes, std::string_view(block, n));
  }
  result.SetString(std::move(bytes));
}

void TJFileObject::Open(const TJValueList& args, TJValue& result) {
  bool write = false;
  bool shareRead = true;
  if (args.Has(1)) {
    const std::string mode = args.Item(0).AsString();
    // The letters count wherever they stand and in either case. "w" writes with exclusive use,
    // "wd" writes while others may read, and "r" reads with exclusive use. No argument at all
    // reads while others may read, which differs from passing an empty text: that is exclusive.
    write = mode.find_first_of("wW") != std::string::npos;
    shareRead = mode.find_first_of("dD") != std::string::npos;
  }
  const uint16_t access = write ? TSafeFileStream::kOpenWrite : TSafeFileStream::kOpenRead;
  const uint16_t share = shareRead ? TSafeFileStream::kShareDenyWrite : TSafeFileStream::kShareExclusive;
  // The earlier stream goes first, so a failed open leaves the object closed and not still
  // attached to the earlier file. writeMode_ is set only after success for the same reason.
  CloseStream();
  if (!stream_.Open(filename_, access | share, false)) Fail(kOpenError);
  writeMode_ = write;
  result.SetBool(true);
}

void TJFileObject::Close(const TJValueList&, TJValue& result) {
  // Taken before the stream is closed, since afterwards it would be false every time. The result
  // tells whether there was something to close.
  const bool wasOpen = stream_.IsOpen();
  CloseStream();
  result.SetBool(wasOpen);
}

void TJFileObject::IsOpened(const TJValueList&, TJValue& result) { result.SetBool(stream_.IsOpen()); }

void TJFileObject::WriteText(const std::string& text, TJValue& result) {
  RequireOpen(kWriteError);
  // The result is the number of bytes the stream reports as written. It is not compared with the
  // length of the text here.
  SetFileNumber(result, static_cast<int64_t>(stream_.Write(text.data(), text.size())));
}

void TJFileObject::Write(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) Fail(kWriteError);
  WriteText(args.Item(0).AsString(), result);
}

void TJFileObject::WriteLn(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) Fail(kWriteError);
  // The line end is CR and LF on every platform and counts in the result: writing "abc" in full
  // gives 5.
  WriteText(args.Item(0).AsString() + "\r\n", result);
}

void TJFileObject::Flush(const TJValueList&, TJValue& result) {
  result.SetBool(stream_.IsOpen());
  stream_.Flush();
}

void TJFileObject::ReadLn(const TJValueList&, TJValue& result) {
  RequireOpen(kReadError);
  // A blank line comes back as an empty text, so an empty result does not by itself mean the end
  // of the file; eof answers that.
  std::string line = stream_.ReadLine();
  TrimLine(line);
  result.SetString(std::move(line));
}

void TJFileObject::Eof(const TJValueList&, TJValue& result) {
  RequireOpen(kEofError);
  result.SetBool(stream_.AtEnd());
}

void TJFileObject::Exists(const TJValueList&, TJValue& result) { result.SetBool(FileExists(filename_)); }

void TJFileObject::Remove(const TJValueList&, TJValue& result) {
  // The stream is closed before the attempt and stays closed if the deletion fails.
  CloseStream();
  try {
    DeleteFile(filename_);
  } catch (const EOSError&) {
    Fail(kRemoveError);
  }
  result.SetBool(true);
}

void TJFileObject::RenameTo(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) Fail(kRenameError);
  const std::string newName = args.Item(0).AsString();
  // The argument is checked and read first, so a call without one leaves the stream open. After
  // this point the stream is closed whether or not the move succeeds.
  CloseStream();
  try {
    MoveFileNoReplace(filename_, newName);
  } catch (const EOSError&) {
    Fail(kRenameError);
  }
  // Reached only when the move worked, so after a failure the object still names the file under
  // its old name, and so does the error text.
  filename_ = newName;
  result.SetBool(true);
}

void TJFileObject::CopyTo(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) Fail(kCopyError);
  const std::string destination = args.Item(0).AsString();
  // Closes the source as the other file operations do; a script that wants to go on reading must
  // open it again. filename_ stays with the source, not the copy.
  CloseStream();
  try {
    CopyFileReplacing(filename_, destination);
  } catch (const EOSError&) {
    Fail(kCopyError);
  }
  result.SetBool(true);
}

void TJFileObject::CanRead(const TJValueList&, TJValue& result) { result.SetBool(!writeMode_); }

void TJFileObject::CanWrite(const TJValueList&, TJValue& result) { result.SetBool(writeMode_); }

void TJFileObject::ToStringMethod(const TJValueList&, TJValue& result) { result.SetString(filename_); }

void TJFileObject::Seek(const TJValueList& args, TJValue& result) {
  RequireOpen(kSeekError);
  int64_t position = 0;
  if (!args.Has(1) || !FileNumberOf(args.Item(0), position)) Fail(kSeekError);
  // A negative offset counts from the end: with 100 bytes, -10 becomes 90. One that reaches back
  // before the start, such as -150, is still negative here and goes to the stream as -50; a
  // negative answer raises the error below.
  if (position < 0) position += stream_.Size();
  const int64_t reached = stream_.Seek(position, TSeekOrigin::Beginning);
  if (reached < 0) Fail(kSeekError);
  SetFileNumber(result, reached);
}

void TJFileObject::ExtractName(const TJValueList&, TJValue& result) { result.SetString(ExtractFileName(filename_)); }

void TJFileObject::ExtractPath(const TJValueList&, TJValue& result) { result.SetString(ExtractFilePath(filename_)); }

void TJFileObject::ExtractDir(const TJValueList&, TJValue& result) { result.SetString(ExtractFileDir(filename_)); }

void TJFileObject::ExtractDrive(const TJValueList&, TJValue& result) {
  result.SetString(ExtractFileDrive(filename_));
}

void TJFileObject::ExtractExt(const TJValueList&, TJValue& result) { result.SetString(ExtractFileExt(filename_)); }

void TJFileObject::ChangeExt(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) {
    result.SetNull();
    return;
  }
  const TJValue& ext = args.Item(0);
  // Works on the text alone: neither filename_ nor the file on disk changes. An argument that is
  // not a string, a number for example, is treated as an empty extension and is not converted.
  result.SetString(ChangeFileExt(filename_, ext.IsString() ? ext.AsString() : std::string()));
}

// POSIX has no network drive letters: the full path is the universal name.
void TJFileObject::ExpandUNCFilename(const TJValueList&, TJValue& result) {
  result.SetString(ExpandFileName(filename_));
}

// Nor short names: the full path of an existing file.
void TJFileObject::ExtractShortPathName(const TJValueList&, TJValue& result) {
  // The two tests are joined before the choice is made, so a file or a folder gives its full path
  // and a name found as neither gives an empty text.
  result.SetString(FileExists(filename_) || DirectoryExists(filename_) ? ExpandFileName(filename_) : std::string());
}

void TJFileObject::GetFilename(TJValue& value) { value.SetString(filename_); }

// An open stream is not touched: reads and writes go on with the file opened earlier, while path
// methods and error texts use the new name at once.
void TJFileObject::SetFilename(const TJValue& value) { filename_ = value.AsString(); }

void TJFileObject::GetLength(TJValue& value) {
  // While open, the length comes from the stream, which may belong to an earlier name; otherwise
  // it is looked up by name. A negative size is reported as 0.
  const int64_t size = stream_.IsOpen() ? stream_.Size() : FileSizeOf(filename_);
  SetFileNumber(value, std::max<int64_t>(size, 0));
}

void TJFileObject::GetLastModified(TJValue& value) {
  TJObjectFactory* factory = ResultFactory();
  // Without a factory no date object can be made, and value is left as it was passed in.
  if (!factory) return;
  TJPtr<TJDateObject> date = factory->Make<TJDateObject>(nullptr);  // the present
  time_t seconds = 0;
  if (FileModificationTime(filename_, seconds)) {
    // Seconds become days, the unit of a date-time: 43200 seconds are 0.5, noon on 1 January 1970
    // in UTC.
    const double utc = kUnixEpochDateTime + static_cast<double>(seconds) / 86400.0;
    // Local time is the stored value minus the offset, so the offset is taken off here for
    // SetFromLocal to put back. If the time cannot be read or lies outside the accepted years, the
    // date keeps the present.
    date->SetFromLocal(utc - TimeZoneOffset());
  }
  value.SetObject(date.get());
}

// ---------------------------------------------------------------------------
// Directory

const TJMethodEntry TJDirectoryObject::kMethods[] = {
    {"make", JMethod<&TJDirectoryObject::Make>},
    {"remove", JMethod<&TJDirectoryObject::Remove>},
    {"renameTo", JMethod<&TJDirectoryObject::RenameTo>},
    {"findFirstFile", JMethod<&TJDirectoryObject::FindFirstFile>},
    {"findNext", JMethod<&TJDirectoryObject::FindNext>},
    {"findNextFile", JMethod<&TJDirectoryObject::FindNextFile>},
    {"findNextDir", JMethod<&TJDirectoryObject::FindNextDir>},
    {"findFirstDir", JMethod<&TJDirectoryObject::FindFirstDir>},
    {"findFirst", JMethod<&TJDirectoryObject::FindFirst>},
    {"findClose", JMethod<&TJDirectoryObject::FindClose>},
    {"exists", JMethod<&TJDirectoryObject::Exists>},
    {"changeTo", JMethod<&TJDirectoryObject::ChangeTo>},
    {"includePathDelimiter", JMethod<&TJDirectoryObject::IncludePathDelimiter>},
    {"excludePathDelimiter", JMethod<&TJDirectoryObject::ExcludePathDelimiter>},
};

const TJPropertyEntry TJDirectoryObject::kProperties[] = {
    {"dirname", TJPropertyType::String, JGetter<&TJDirectoryObject::GetDirname>,
     JSetter<&TJDirectoryObject::SetDirname>},
};

const TJClassInfo TJDirectoryObject::Class = JClass<TJDirectoryObject>({
    .name = "Directory",
    .methods = kMethods,
    .properties = kProperties,
});

TJDirectoryObject::TJDirectoryObject(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory, Class) {
  // The name goes through the same conversion as in SetDirname, so dirname_ has one form whichever
  // way it was set.
  if (HasArguments(args, 1)) dirname_ = DirectoryNameWithDelimiter(args->Item(0).AsString());
}

void TJDirectoryObject::Fail(const char* text) const { RaiseError(TJErrorClass::EDirectoryError, text + dirname_); }

void TJDirectoryObject::Make(const TJValueList&, TJValue& result) {
  try {
    // The system's own error is replaced by a script error with the folder name, so its code does
    // not reach the script.
    ForceDirectories(dirname_);
  } catch (const EOSError&) {
    Fail(kMakeError);
  }
  result.SetBool(true);
}

void TJDirectoryObject::Remove(const TJValueList&, TJValue& result) {
  try {
    RemoveDirectory(dirname_);
  } catch (const EOSError&) {
    Fail(kRemoveError);
  }
  result.SetBool(true);
}

// Registered for the scripts that call it; moving folders is not offered.
void TJDirectoryObject::RenameTo(const TJValueList&, TJValue&) {}

void TJDirectoryObject::StartSearch(TFilter filter, TWanted wanted, TJValue& result) {
  // The listing is taken once: entries created or deleted later, or a new dirname, do not affect a
  // running search. Starting another search replaces it, with no need for findClose in between.
  entries_ = ListDirectory(dirname_);
  next_ = 0;
  filter_ = filter;
  // Must be set before NextEntry, which raises an error when no search is open. An empty folder
  // therefore gives null, not an error.
  searchOpen_ = true;
  NextEntry(wanted, kFindNextError, result);
}

void TJDirectoryObject::NextEntry(TWanted wanted, const char* text, TJValue& result) {
  if (!searchOpen_) Fail(text);
  while (next_ < entries_.size()) {
    // The index moves on before the tests, so an entry passed over is gone for this search: after
    // findNextFile skips a folder, findNextDir cannot return it. With folder d1, file a and folder
    // d2 listed in that order, findFirst gives d1, findNextFile gives a and findNextDir gives d2.
    const TDirectoryEntry& entry = entries_[next_++];
    // filter_ names what is left out for the whole search, while wanted names what this one call
    // accepts. An entry must pass both.
    if (filter_ == TFilter::Directories && entry.directory) continue;
    if (filter_ == TFilter::Hidden && entry.hidden) continue;
    if (wanted == TWanted::Files && entry.directory) continue;
    if (wanted == TWanted::Directories && !entry.directory) continue;
    result.SetString(entry.name);
    return;
  }
  // The search stays open at its end, so further calls give null again; they raise an error only
  // after findClose or before any search.
  result.SetNull();
}

void TJDirectoryObject::FindFirstFile(const TJValueList&, TJValue& result) {
  // Folders are left out for the whole search, so findNextDir after this finds nothing.
  StartSearch(TFilter::Directories, TWanted::Any, result);
}

void TJDirectoryObject::FindNext(const TJValueList&, TJValue& result) {
  NextEntry(TWanted::Any, kFindNextError, result);
}

void TJDirectoryObject::FindNextFile(const TJValueList&, TJValue& result) {
  NextEntry(TWanted::Files, kFindNextFileError, result);
}

void TJDirectoryObject::FindNextDir(const TJValueList&, TJValue& result) {
  NextEntry(TWanted::Directories, kFindNextDirError, result);
}

void TJDirectoryObject::FindFirstDir(const TJValueList&, TJValue& result) {
  // Only this first call is limited to folders. Hidden entries stay left out afterwards, but
  // findNext may return plain files; findNextDir keeps to folders.
  StartSearch(TFilter::Hidden, TWanted::Directories, result);
}

void TJDirectoryObject::FindFirst(const TJValueList&, TJValue& result) {
  StartSearch(TFilter::None, TWanted::Any, result);
}

void TJDirectoryObject::FindClose(const TJValueList&, TJValue&) {
  entries_.clear();
  // The position is cleared along with the list it points into. Closing without an open search
  // changes nothing.
  next_ = 0;
  searchOpen_ = false;
}

void TJDirectoryObject::Exists(const TJValueList&, TJValue& result) { result.SetBool(DirectoryExists(dirname_)); }

// A folder that cannot be made current ends the run: the failure is the
// system's, not a script error, and no try statement stops it.
void TJDirectoryObject::ChangeTo(const TJValueList&, TJValue&) {
  // The current folder belongs to the whole process, so relative names used by other objects
  // resolve from the new place too. A relative dirname_ does as well: a second call with "sub"
  // looks for "sub" inside the first.
  if (::chdir(dirname_.c_str()) != 0) throw EOSError(errno);
}

void TJDirectoryObject::IncludePathDelimiter(const TJValueList&, TJValue& result) {
  // The result is only a text; dirname_ keeps its form, here and in the method below.
  result.SetString(IncludeTrailingPathDelimiter(dirname_));
}

void TJDirectoryObject::ExcludePathDelimiter(const TJValueList&, TJValue& result) {
  result.SetString(ExcludeTrailingPathDelimiter(dirname_));
}

void TJDirectoryObject::GetDirname(TJValue& value) { value.SetString(dirname_); }

// A search already started goes on through the listing of the earlier folder, though its error
// texts then carry the new name.
void TJDirectoryObject::SetDirname(const TJValue& value) { dirname_ = DirectoryNameWithDelimiter(value.AsString()); }

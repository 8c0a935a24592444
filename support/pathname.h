// File-name texts with "/" as the one delimiter: the parts of a name and its
// delimiter at the end. Pure text functions; nothing here looks at the disk,
// except ExpandFileName, which asks for the current directory. "/" is never
// the trail byte of a double-byte character, so byte-wise splitting is safe in
// every code page.
#pragma once

#include <string>
#include <string_view>

inline constexpr char kPathDelimiter = '/';

// After the last "/" (all of it when there is none).
std::string ExtractFileName(std::string_view path);
// Up to and including the last "/" (empty when there is none).
std::string ExtractFilePath(std::string_view path);
// ExtractFilePath without its final "/", except that the root keeps it ("/x"
// gives "/") and so does a "/" after another one.
std::string ExtractFileDir(std::string_view path);
// POSIX names have no drive or share part: always empty.
std::string ExtractFileDrive(std::string_view path);
// From the last "." of the name part to the end, "." included; empty when the
// name part has none.
std::string ExtractFileExt(std::string_view path);
// path with its extension replaced by ext (appended when it has none).
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// The absolute form: relative names are taken from the current directory,
// "." and ".." parts and repeated "/" resolved in the text (links are not
// followed).
std::string ExpandFileName(std::string_view path);

std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// A directory name as directories keep it: empty stays empty, anything else
// ends with exactly the "/" it had or one added.
std::string DirectoryNameWithDelimiter(std::string_view path);

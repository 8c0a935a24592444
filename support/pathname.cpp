/*
 * Cuts, joins and normalises file names as text. NameStart and ExtensionStart find the cut points
 * that the Extract functions and ChangeFileExt share, so these agree on where a name and its
 * extension begin. Results are new strings, independent of the caller's text.
 */
#include "support/pathname.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

size_t NameStart(std::string_view path) {
  const size_t slash = path.rfind(kPathDelimiter);
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// The position of the extension's ".", or npos.
size_t ExtensionStart(std::string_view path) {
  // A dot before the last slash belongs to a directory, so "a.b/c" has no extension. A leading dot
  // counts: ".profile" is all extension, and ChangeFileExt replaces it whole.
  const size_t dot = path.rfind('.');
  return dot != std::string_view::npos && dot >= NameStart(path) ? dot : std::string_view::npos;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means the buffer is too small and is retried at double size; after another error,
    // relative names resolve from the root.
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

std::string ExtractFileName(std::string_view path) { return std::string(path.substr(NameStart(path))); }

std::string ExtractFilePath(std::string_view path) { return std::string(path.substr(0, NameStart(path))); }

std::string ExtractFileDir(std::string_view path) {
  std::string dir = ExtractFilePath(path);
  const size_t n = dir.size();
  if (n > 1 && dir[n - 2] != kPathDelimiter) dir.pop_back();
  return dir;
}

std::string ExtractFileDrive(std::string_view) { return {}; }

std::string ExtractFileExt(std::string_view path) {
  const size_t dot = ExtensionStart(path);
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const size_t dot = ExtensionStart(path);
  std::string changed(path.substr(0, dot == std::string_view::npos ? path.size() : dot));
  // ext is added as given, so it must bring its own "."; an empty one removes the extension.
  changed += ext;
  return changed;
}

std::string ExpandFileName(std::string_view path) {
  std::string whole = !path.empty() && path[0] == kPathDelimiter ? std::string(path)
                                                                   : CurrentDirectory() + "/" + std::string(path);
  // These views point into whole, which must stay unchanged until expanded is built.
  std::vector<std::string_view> parts;
  const std::string_view text = whole;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(kPathDelimiter, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    if (part == "..") {
      // A ".." with no part left is dropped, so the result cannot climb above the root.
      // "/a/./b/../c" keeps a and c and gives "/a/c".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string expanded;
  for (const std::string_view part : parts) {
    expanded += kPathDelimiter;
    expanded += part;
  }
  if (expanded.empty() || (path.size() > 0 && path.back() == kPathDelimiter)) expanded += kPathDelimiter;
  return expanded;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string result(path);
  if (result.empty() || result.back() != kPathDelimiter) result += kPathDelimiter;
  return result;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string result(path);
  // Removes one slash at most: "a//" gives "a/", and the root becomes empty, unlike in
  // ExtractFileDir.
  if (!result.empty() && result.back() == kPathDelimiter) result.pop_back();
  return result;
}

std::string DirectoryNameWithDelimiter(std::string_view path) {
  // Without the test an empty name would become "/", the root.
  return path.empty() ? std::string() : IncludeTrailingPathDelimiter(path);
}

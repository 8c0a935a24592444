// The file operations of the host objects, built so that nothing is lost:
// whole-file writes and copies go to a temporary file in the target's folder,
// which is flushed to disk and renamed over the target, so a failure midway
// leaves the old target as it was; a move never replaces an existing name.
// Failures raise EOSError with the errno value.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// An existing entry that is not a directory (links followed).
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// The size in bytes, or -1 when there is no such file.
int64_t FileSizeOf(const std::string& path);
// The last modification time in seconds since 1970 (UTC); false when there is
// no such file.
bool FileModificationTime(const std::string& path, time_t& seconds);

// The whole content of a file.
std::string LoadFile(const std::string& path);
// Replaces the file's content with bytes as one step: the file holds either
// the old or the new content whatever happens. A link is followed, so the
// file it names gets the content; an existing file keeps its permissions, a
// new one gets newFileMode (less the umask). The rename itself is flushed to
// disk with the folder, so the new content survives a crash once this returns.
void SaveFileAtomically(const std::string& path, const std::string& bytes, unsigned newFileMode = 0666);

// Copies source over destination (replacing it) as one step, as
// SaveFileAtomically writes. Copying a file onto itself (the same device and
// inode, also through another name) fails with EINVAL and touches nothing.
void CopyFileReplacing(const std::string& source, const std::string& destination);
// Moves source to destination; fails with EEXIST when destination exists,
// without a moment in which another process could have its file replaced.
// Across file systems the file is copied, then the source removed.
void MoveFileNoReplace(const std::string& source, const std::string& destination);
void DeleteFile(const std::string& path);

// Creates the directory and every missing parent; fails when path is empty or
// something other than a directory is in the way.
void ForceDirectories(const std::string& path);
void RemoveDirectory(const std::string& path);

// One entry of a folder.
struct TDirectoryEntry {
  std::string name;
  bool directory = false;
  // Hidden by the POSIX convention: the name begins with "." (but is neither
  // "." nor "..").
  bool hidden = false;
};

// The entries of one folder, "." and ".." first, then the others sorted by
// name, so every walk gives the same order. Empty when the folder cannot be
// read. The empty folder name stands for the current directory.
std::vector<TDirectoryEntry> ListDirectory(const std::string& folder);

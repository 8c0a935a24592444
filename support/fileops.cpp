#include "support/fileops.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "support/myclasses.h"
#include "support/pathname.h"

namespace {

constexpr size_t kCopyBlock = 1 << 18;

[[noreturn]] void RaiseErrno() { throw EOSError(errno); }

// A descriptor closed when it goes out of scope.
class TFileHandle {
 public:
  explicit TFileHandle(int fd = -1) : fd_(fd) {}
  ~TFileHandle() { Reset(); }
  TFileHandle(TFileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int Get() const { return fd_; }
  void Reset() {
    if (fd_ != -1) ::close(fd_);
    fd_ = -1;
  }
  // Closes and reports a failed close (a late write error of some file systems).
  void Close() {
    const int fd = fd_;
    fd_ = -1;
    if (fd != -1 && ::close(fd) != 0) RaiseErrno();
  }

 private:
  int fd_;
};

void WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseErrno();
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

// The name that receives a write: the file a link names, else path itself.
std::string WriteTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

// Flushes a folder's entries, so that a rename in it is on disk.
void SyncFolderOf(const std::string& path) {
  const std::string folder = ExtractFilePath(path);
  TFileHandle handle(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.Get() != -1) ::fsync(handle.Get());
}

// A new file beside target, unlinked again unless Commit renamed it over
// target (or linked it there when noReplace is set).
class TTemporaryFile {
 public:
  TTemporaryFile(const std::string& target, mode_t mode) : target_(target) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = ExtractFilePath(target) + "." + ExtractFileName(target) + ".tmp-" +
                             std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = stem + std::to_string(counter++);
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd != -1) {
        handle_ = std::make_unique<TFileHandle>(fd);
        return;
      }
      if (errno != EEXIST) break;
    }
    path_.clear();
    RaiseErrno();
  }
  ~TTemporaryFile() {
    handle_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  int Fd() const { return handle_->Get(); }

  // Flushes the content to disk and puts the file in target's place.
  void Commit(bool noReplace) {
    if (::fsync(Fd()) != 0) RaiseErrno();
    handle_->Close();
    if (noReplace) {
      if (::link(path_.c_str(), target_.c_str()) != 0) RaiseErrno();
      ::unlink(path_.c_str());
    } else if (::rename(path_.c_str(), target_.c_str()) != 0) {
      RaiseErrno();
    }
    path_.clear();
    SyncFolderOf(target_);
  }

 private:
  std::string target_;
  std::string path_;
  std::unique_ptr<TFileHandle> handle_;
};

// The permissions a replacement of target gets: target's own, else the
// default ones (the umask applies when the file is created).
mode_t ModeFor(const std::string& target, mode_t fallback) {
  struct stat info {};
  return ::stat(target.c_str(), &info) == 0 ? info.st_mode & 07777 : fallback;
}

void CopyContent(int from, int to) {
  std::unique_ptr<char[]> block(new char[kCopyBlock]);
  for (;;) {
    const ssize_t n = ::read(from, block.get(), kCopyBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseErrno();
    if (n == 0) return;
    WriteAll(to, block.get(), static_cast<size_t>(n));
  }
}

// Writes a copy of the open source in target's place.
void CopyInto(int source, const std::string& target, mode_t mode, bool noReplace) {
  TTemporaryFile temporary(target, mode);
  CopyContent(source, temporary.Fd());
  ::fchmod(temporary.Fd(), mode);  // exact permissions, whatever the umask took away
  temporary.Commit(noReplace);
}

TFileHandle OpenForReading(const std::string& path, struct stat& info) {
  TFileHandle handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (handle.Get() == -1 || ::fstat(handle.Get(), &info) != 0) RaiseErrno();
  if (S_ISDIR(info.st_mode)) throw EOSError(EISDIR);
  return handle;
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int64_t FileSizeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) ? static_cast<int64_t>(info.st_size) : -1;
}

bool FileModificationTime(const std::string& path, time_t& seconds) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  seconds = info.st_mtime;
  return true;
}

std::string LoadFile(const std::string& path) {
  struct stat info {};
  TFileHandle handle = OpenForReading(path, info);
  std::string content;
  content.reserve(static_cast<size_t>(std::max<off_t>(info.st_size, 0)));
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(handle.Get(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseErrno();
    if (n == 0) return content;
    content.append(block, static_cast<size_t>(n));
  }
}

void SaveFileAtomically(const std::string& path, const std::string& bytes, unsigned newFileMode) {
  const std::string target = WriteTarget(path);
  if (DirectoryExists(target)) throw EOSError(EISDIR);
  const mode_t mode = ModeFor(target, static_cast<mode_t>(newFileMode));
  TTemporaryFile temporary(target, mode);
  WriteAll(temporary.Fd(), bytes.data(), bytes.size());
  if (FileExists(target)) ::fchmod(temporary.Fd(), mode);
  temporary.Commit(false);
}

void CopyFileReplacing(const std::string& source, const std::string& destination) {
  struct stat from {};
  TFileHandle input = OpenForReading(source, from);
  const std::string target = WriteTarget(destination);
  struct stat to {};
  if (::stat(target.c_str(), &to) == 0) {
    if (to.st_dev == from.st_dev && to.st_ino == from.st_ino) throw EOSError(EINVAL);
    if (S_ISDIR(to.st_mode)) throw EOSError(EISDIR);
    CopyInto(input.Get(), target, to.st_mode & 07777, false);
    return;
  }
  CopyInto(input.Get(), target, from.st_mode & 07777, false);
}

void MoveFileNoReplace(const std::string& source, const std::string& destination) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    // A file system without the no-replace rename: a hard link cannot
    // replace either, and the source name goes once the link is there.
    if (::link(source.c_str(), destination.c_str()) == 0) {
      if (::unlink(source.c_str()) != 0) {
        const int error = errno;
        ::unlink(destination.c_str());
        throw EOSError(error);
      }
      return;
    }
    RaiseErrno();
  }
  if (errno != EXDEV) RaiseErrno();
  // Another file system: copy beside the destination, link it into place
  // (which fails when the name exists), then remove the source.
  struct stat from {};
  TFileHandle input = OpenForReading(source, from);
  if (!S_ISREG(from.st_mode)) throw EOSError(EXDEV);
  CopyInto(input.Get(), destination, from.st_mode & 07777, true);
  if (::unlink(source.c_str()) != 0) {
    const int error = errno;
    ::unlink(destination.c_str());  // one file, not two
    throw EOSError(error);
  }
}

void DeleteFile(const std::string& path) {
  if (DirectoryExists(path)) throw EOSError(EISDIR);
  if (::unlink(path.c_str()) != 0) RaiseErrno();
}

void ForceDirectories(const std::string& path) {
  if (path.empty()) throw EOSError(ENOENT);
  const std::string dir = ExcludeTrailingPathDelimiter(path);
  if (dir.empty() || DirectoryExists(dir)) return;  // the root, or already there
  const std::string parent = ExtractFileDir(dir);
  if (!parent.empty() && parent != dir) ForceDirectories(parent);
  if (::mkdir(dir.c_str(), 0777) != 0 && !(errno == EEXIST && DirectoryExists(dir))) RaiseErrno();
}

void RemoveDirectory(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) RaiseErrno();
}

std::vector<TDirectoryEntry> ListDirectory(const std::string& folder) {
  const std::string base = folder.empty() ? std::string(".") : ExcludeTrailingPathDelimiter(folder);
  const std::string open = base.empty() ? std::string("/") : base;
  std::vector<TDirectoryEntry> entries;
  struct TCloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, TCloseDir> dir(::opendir(open.c_str()));
  if (!dir) return entries;
  while (const dirent* item = ::readdir(dir.get())) {
    TDirectoryEntry entry;
    entry.name = item->d_name;
    if (item->d_type == DT_DIR) {
      entry.directory = true;
    } else if (item->d_type == DT_UNKNOWN || item->d_type == DT_LNK) {
      entry.directory = DirectoryExists(open + "/" + entry.name);
    }
    entry.hidden = entry.name[0] == '.' && entry.name != "." && entry.name != "..";
    entries.push_back(std::move(entry));
  }
  const auto rank = [](const TDirectoryEntry& e) { return e.name == "." ? 0 : e.name == ".." ? 1 : 2; };
  std::sort(entries.begin(), entries.end(), [&rank](const TDirectoryEntry& a, const TDirectoryEntry& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a.name < b.name;
  });
  return entries;
}

/*
 * Keeps a tree of keys with string values in one text file, held in memory as a flat list in which
 * each key carries its full path. Reads go through Current, which parses the file again only when
 * its stamp differs from the one last read. Edits go through Change, which takes the lock, lets a
 * callback alter a copy of the list and rewrites the file. The edited copy never enters the cache;
 * the next Current finds the new file by its stamp.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "support/fileops.h"
#include "support/myclasses.h"
#include "support/pathname.h"
#include "support/stringlist.h"
#include "support/urlescape.h"

namespace platform {

namespace {

constexpr char kKeyDelimiter = '\\';
constexpr std::string_view kHeading = "; JorvelScript registry store: the keys below HKEY_CURRENT_USER\n";

// A raw % would start an escape, the first = ends a value's name, and [ or ; at the start of a
// line marks a key or a comment. The backslash stays as it is, since key headings use it as their
// delimiter.
bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '%' || c == '=' || c == '[' || c == ']' || c == ';';
}

std::string Escape(std::string_view text) { return PercentEscape(text, NeedsEscape); }

[[noreturn]] void RaiseDamaged(const std::string& path, size_t line, std::string_view what) {
  throw ERegistryStoreError(path + ":" + std::to_string(line) + ": " + std::string(what));
}

// The bytes an escaped text stands for; false for a broken escape or a byte
// that should have been escaped.
bool Unescape(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c != '%') {
      if (NeedsEscape(c)) return false;
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%2" fails here (0 + 2 >= 2), while "%25" gives 2 * 16
    // + 5 = 37, the percent sign.
    if (i + 2 >= text.size()) return false;
    const int h = HexDigitValue(text[i + 1]), l = HexDigitValue(text[i + 2]);
    if (h < 0 || l < 0) return false;
    out += static_cast<char>(h * 16 + l);
    i += 2;
  }
  return true;
}

std::vector<std::string> SplitKey(std::string_view key) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find(kKeyDelimiter, start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) names.emplace_back(key.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Compares the first length names, each as a whole, so a\b begins a\b\c but not a\bc. With length
// 0 every path matches.
bool SamePath(const std::vector<std::string>& a, const std::vector<std::string>& b, size_t length) {
  if (a.size() < length || b.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (!AnsiSameText(a[i], b[i])) return false;
  }
  return true;
}

bool SamePath(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a.size() == b.size() && SamePath(a, b, a.size());
}

template <typename Keys>
auto FindKey(Keys& keys, const std::vector<std::string>& path) -> decltype(&keys[0]) {
  for (auto& key : keys) {
    if (SamePath(key.path, path)) return &key;
  }
  return nullptr;
}

template <typename Values>
auto FindValue(Values& values, std::string_view name) -> decltype(&values[0]) {
  for (auto& value : values) {
    if (AnsiSameText(value.first, name)) return &value;
  }
  return nullptr;
}

// A lock on the store: an exclusive flock of its lock file, held while alive.
class TStoreLock {
 public:
  explicit TStoreLock(const std::string& storePath) {
    // The lock needs a file of its own: a save replaces the store, and a lock on the replaced file
    // would not stop a process that opens the new one.
    const std::string lockPath = storePath + ".lock";
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ == -1) throw EOSError(errno);
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        // close may change errno, and the destructor does not run when the constructor throws.
        const int error = errno;
        ::close(fd_);
        throw EOSError(error);
      }
    }
  }
  ~TStoreLock() { ::close(fd_); }  // closing releases the lock
  TStoreLock(const TStoreLock&) = delete;
  TStoreLock& operator=(const TStoreLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

std::string TRegistryStore::DefaultPath() {
  if (const char* forced = std::getenv("JVSCRIPT_REGISTRY"); forced && *forced) return forced;
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    config = std::string(home && *home ? home : ".") + "/.config";
  }
  return IncludeTrailingPathDelimiter(config) + "jorvelscript/registry.ini";
}

TRegistryStore::TRegistryStore(std::string path) : path_(std::move(path)) {}

const TRegistryStore::TKeys& TRegistryStore::Current() {
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) {
    if (errno != ENOENT) throw EOSError(errno);
    cache_.clear();
    // The default size of -1 matches no real file, so a store created later is read.
    stamp_ = TStamp{};
    return cache_;
  }
  // The stamp is taken before the text is loaded. If the file is replaced in between, new text is
  // kept under the old stamp and the next call reads again; the other order could keep old text
  // under a new stamp.
  const TStamp now{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
                   static_cast<long long>(info.st_size), info.st_mtim};
  if (now.device == stamp_.device && now.inode == stamp_.inode && now.size == stamp_.size &&
      now.modified.tv_sec == stamp_.modified.tv_sec && now.modified.tv_nsec == stamp_.modified.tv_nsec) {
    return cache_;
  }

  // Parsing fills a local list, so a damaged line throws with cache_ and stamp_ unchanged.
  TKeys keys;
  const std::string text = LoadFile(path_);
  size_t number = 0;
  size_t current = 0;  // the index of the key the value lines belong to
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    std::string first, second;
    if (line.front() == '[') {
      // A lone "[" already fails the test for "]", so size() - 2 cannot wrap around.
      if (line.back() != ']' || !Unescape(line.substr(1, line.size() - 2), first)) {
        RaiseDamaged(path_, number, "bad key line");
      }
      std::vector<std::string> path = SplitKey(first);
      if (path.empty()) RaiseDamaged(path_, number, "empty key name");
      // A repeated section adds to the key it names.
      const TKey* known = FindKey(keys, path);
      // An index stays right when push_back moves the keys; a pointer would not. A new key takes
      // the size before the push, which is its place afterwards.
      current = known ? static_cast<size_t>(known - keys.data()) : keys.size();
      if (!known) keys.push_back({std::move(path), {}});
      continue;
    }
    // The first = is the separator, since one inside a name is escaped. The line a=b=c is
    // rejected, because its value b=c holds a raw =.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || !Unescape(line.substr(0, equals), first) ||
        !Unescape(line.substr(equals + 1), second)) {
      RaiseDamaged(path_, number, "bad value line");
    }
    if (keys.empty()) RaiseDamaged(path_, number, "value outside a key");
    TKey& owner = keys[current];
    if (auto* value = FindValue(owner.values, first)) {
      value->second = std::move(second);
    } else {
      owner.values.emplace_back(std::move(first), std::move(second));
    }
  }
  cache_ = std::move(keys);
  stamp_ = now;
  return cache_;
}

void TRegistryStore::Change(const std::function<bool(TKeys&)>& change) {
  // The lock file lies in this directory, so the directory must exist before the lock is taken.
  ForceDirectories(ExtractFilePath(path_).empty() ? std::string(".") : ExtractFilePath(path_));
  TStoreLock lock(path_);
  // Read under the lock so that the last change of another process is included, and copied so that
  // a callback that declines or throws, or a failed save, leaves the cache as read.
  TKeys keys = Current();
  if (!change(keys)) return;
  std::string text(kHeading);
  for (const TKey& key : keys) {
    std::string joined;
    for (const std::string& name : key.path) {
      if (!joined.empty()) joined += kKeyDelimiter;
      joined += name;
    }
    text += "\n[" + Escape(joined) + "]\n";
    for (const auto& [name, value] : key.values) text += Escape(name) + "=" + Escape(value) + "\n";
  }
  SaveFileAtomically(path_, text, 0600);
}

namespace {

// Adds the key and its missing ancestors, each spelled as its first creator
// spelled it; the key's entry.
template <typename Keys>
auto EnsureKey(Keys& keys, const std::vector<std::string>& path) -> decltype(&keys[0]) {
  std::vector<std::string> prefix;
  decltype(&keys[0]) found = nullptr;
  for (const std::string& name : path) {
    prefix.push_back(name);
    found = FindKey(keys, prefix);
    if (!found) {
      keys.push_back({prefix, {}});
      found = &keys.back();
    }
    // Takes over the stored spelling: with Software present, software\New is added as
    // Software\New.
    prefix = found->path;
  }
  return found;
}

}  // namespace

void TRegistryStore::CreateKey(std::string_view key) {
  const std::vector<std::string> path = SplitKey(key);
  if (path.empty()) return;
  Change([&](TKeys& keys) {
    if (FindKey(keys, path)) return false;
    EnsureKey(keys, path);
    return true;
  });
}

bool TRegistryStore::KeyExists(std::string_view key) {
  const std::vector<std::string> path = SplitKey(key);
  return path.empty() || FindKey(Current(), path) != nullptr;
}

bool TRegistryStore::ReadValue(std::string_view key, std::string_view name, std::string& value) {
  const TKey* found = FindKey(Current(), SplitKey(key));
  const auto* entry = found ? FindValue(found->values, name) : nullptr;
  if (!entry) return false;
  value = entry->second;
  return true;
}

void TRegistryStore::WriteValue(std::string_view key, std::string_view name, std::string_view value) {
  const std::vector<std::string> path = SplitKey(key);
  Change([&](TKeys& keys) {
    TKey* owner = path.empty() ? nullptr : EnsureKey(keys, path);
    if (!owner) throw EOSError(EACCES);  // the root holds keys only
    if (auto* entry = FindValue(owner->values, name)) {
      // An entry found here means the key existed before, so skipping the save loses nothing that
      // EnsureKey added.
      if (entry->second == value) return false;
      entry->second = value;
    } else {
      owner->values.emplace_back(std::string(name), std::string(value));
    }
    return true;
  });
}

void TRegistryStore::DeleteValue(std::string_view key, std::string_view name) {
  const std::vector<std::string> path = SplitKey(key);
  // Spares a missing key the directory and lock file that Change would make. The callback searches
  // again because the store may change before the lock is held.
  if (!KeyExists(key)) return;
  Change([&](TKeys& keys) {
    TKey* owner = FindKey(keys, path);
    auto* entry = owner ? FindValue(owner->values, name) : nullptr;
    if (!entry) return false;
    owner->values.erase(owner->values.begin() + (entry - owner->values.data()));
    return true;
  });
}

void TRegistryStore::DeleteKey(std::string_view key) {
  const std::vector<std::string> path = SplitKey(key);
  // An empty path must stop here, as it would match every key in the erase below.
  if (path.empty() || !KeyExists(key)) return;
  Change([&](TKeys& keys) {
    const auto before = keys.size();
    std::erase_if(keys, [&](const TKey& k) { return SamePath(k.path, path, path.size()); });
    return keys.size() != before;
  });
}

std::vector<std::string> TRegistryStore::ValueNames(std::string_view key) {
  std::vector<std::string> names;
  if (const TKey* found = FindKey(Current(), SplitKey(key))) {
    for (const auto& value : found->values) names.push_back(value.first);
  }
  return names;
}

std::vector<std::string> TRegistryStore::SubKeyNames(std::string_view key) {
  const std::vector<std::string> path = SplitKey(key);
  std::vector<std::string> names;
  for (const TKey& k : Current()) {
    // One name more than the parent and the same beginning means a direct child: for a, the key
    // a\b gives b, and a\b\c is passed over. For the root, length 0 matches every path, which
    // leaves the keys of one name.
    if (k.path.size() == path.size() + 1 && SamePath(k.path, path, path.size())) names.push_back(k.path.back());
  }
  return names;
}

}  // namespace platform

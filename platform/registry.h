// The registry store: our stand-in for the keys and string values below
// HKEY_CURRENT_USER, kept in one text file per user.
//
// Where: the file named by the environment variable JVSCRIPT_REGISTRY, else
// $XDG_CONFIG_HOME/jorvelscript/registry.ini, else
// ~/.config/jorvelscript/registry.ini.
//
// Format: INI-like. One section per key, headed by its path ("[Software\Test]"),
// the names joined by "\"; then one line per value, "name=value". In names and
// values the bytes "%", "=", "[", "]", ";", DEL and every control byte are
// written as "%" and two hex digits, so any byte string survives (line breaks
// included) and the text stays readable. Lines beginning with ";" are comments.
// Every ancestor of a key has a section of its own, as a registry key has its
// parents.
//
// Names compare without regard to ASCII case and keep the case they were
// created with. Every change takes an exclusive lock (flock on the file's name
// + ".lock"), reads the store afresh, applies itself and replaces the file
// through a flushed temporary file, so changes of several processes never get
// lost and a crash leaves the old or the new store. A store that cannot be
// parsed raises ERegistryStoreError and is never written over.
#pragma once

#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The store file is not in the format above (the message names the line).
class ERegistryStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TRegistryStore {
 public:
  static std::string DefaultPath();

  explicit TRegistryStore(std::string path = DefaultPath());

  const std::string& Path() const { return path_; }

  // A key path: names joined by "\" (empty names are dropped, so "\a\\b" is
  // "a\b"); the empty path is the root, which always exists. Every operation
  // raises ERegistryStoreError for a damaged store and EOSError when the file
  // cannot be read or written.
  void CreateKey(std::string_view key);
  bool KeyExists(std::string_view key);
  // False when the key or the value is missing.
  bool ReadValue(std::string_view key, std::string_view name, std::string& value);
  // Creates the key (and its ancestors) when missing.
  void WriteValue(std::string_view key, std::string_view name, std::string_view value);
  // Missing keys and values are no error.
  void DeleteValue(std::string_view key, std::string_view name);
  // The key with every key below it.
  void DeleteKey(std::string_view key);
  std::vector<std::string> ValueNames(std::string_view key);
  std::vector<std::string> SubKeyNames(std::string_view key);

 private:
  struct TKey {
    std::vector<std::string> path;
    std::vector<std::pair<std::string, std::string>> values;
  };
  using TKeys = std::vector<TKey>;

  // The store as it is on disk now (re-read only when the file changed).
  const TKeys& Current();
  // Runs change on the store under the lock and writes the result when
  // change answers true.
  void Change(const std::function<bool(TKeys&)>& change);

  std::string path_;
  TKeys cache_;
  // What identifies the file last read: device, inode, size, modification time.
  struct TStamp {
    unsigned long long device = 0, inode = 0;
    long long size = -1;
    timespec modified{};
  } stamp_;
};

}  // namespace platform

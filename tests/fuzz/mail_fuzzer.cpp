// Fuzz target: reads arbitrary bytes as a received mail message, as a header
// value with encoded words and as Base64, under both code pages. A message
// comes from whoever sent it, so any input must be read without a fault and
// without an error: the attachment folder is writable, so every attachment
// is saved, inside it, and nothing else is left there. A crash, a sanitizer
// report, a hang or a broken promise below is a fault.
//
// Attachments go to a folder of this process's own in the current directory
// (named ones by name, the nameless ones through TMPDIR, which points there
// too); the files of each input are removed after it, the folder when the
// process ends. After a crash it stays beside the input that caused it.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "net/gSocketPop3.h"
#include "platform/codepage.h"
#include "support/base64.h"

namespace {

std::string folder;  // the attachment folder, with no trailing "/"

void Require(bool condition) {
  if (!condition) std::abort();
}

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

bool FolderIsEmpty() {
  DIR* dir = ::opendir(folder.c_str());
  Require(dir != nullptr);
  bool empty = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") empty = false;
  }
  ::closedir(dir);
  return empty;
}

void ParseMessage(const std::string& text, int codePage, const std::string& attachPath) {
  platform::SetActiveCodePage(codePage);
  TMailMessage message;
  message.AttachPath = attachPath;
  try {
    message.Parse(text);
  } catch (const EMailError& e) {
    std::fprintf(stderr, "mail error: %s\n", e.what());
    std::abort();  // the folder takes every attachment
  }
  Require(message.AttachPath == attachPath);
  for (const std::string& path : message.Attachments) {
    // Saved in the folder itself, under a name of one path segment.
    Require(path.size() > folder.size() + 1 && path.compare(0, folder.size() + 1, folder + "/") == 0);
    Require(path.find('/', folder.size() + 1) == std::string::npos);
    Require(::unlink(path.c_str()) == 0);
  }
  Require(FolderIsEmpty());
  for (const std::string& name : message.Headers.KeyList()) Require(!name.empty());
}

void DecodeWords(std::string_view text, int codePage) {
  platform::SetActiveCodePage(codePage);
  DecodeHeader(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = std::filesystem::current_path().string() + "/mail-attachments-XXXXXX";
  Require(::mkdtemp(pattern.data()) != nullptr);
  folder = pattern;
  ::setenv("TMPDIR", folder.c_str(), 1);
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  ParseMessage(input, platform::kCodePageShiftJis, folder);
  ParseMessage(input, platform::kCodePageUtf8, "");

  DecodeWords(input, platform::kCodePageShiftJis);
  DecodeWords(input, platform::kCodePageUtf8);

  // Three bytes for every four characters at most; what was encoded comes back.
  Require(Base64Decode(input).size() <= size / 4 * 3 + 2);
  Require(Base64Decode(Base64Encode(input)) == input);
  return 0;
}

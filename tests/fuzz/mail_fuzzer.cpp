// Fuzz target: reads arbitrary bytes as a received mail message, as a header
// value with encoded words and as Base64, under both code pages, and as what
// a POP3 and an SMTP server answer a client. Messages and answers come from
// someone else, so any input must be read without a fault: a protocol error
// is an answer, but a message whose attachments cannot be saved is not, for
// the attachment folder is writable. Every attachment is saved inside it, and
// nothing else is left there. A crash, a sanitizer report, a hang or a
// broken promise below is a fault.
//
// Attachments go to a folder of this process's own in the current directory
// (named ones by name, the nameless ones through TMPDIR, which points there
// too); the files of each input are removed after it, the folder when the
// process ends. After a crash it stays beside the input that caused it.
//
// The clients connect to a listening socket on the loopback that reads
// nothing; what they receive is the input, handed over in small pieces.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "net/gSocketPop3.h"
#include "net/gSocketSmtp.h"
#include "platform/codepage.h"
#include "support/base64.h"

namespace {

std::string folder;  // the attachment folder, with no trailing "/"
int listener = -1;
uint16_t listenerPort = 0;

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

// Every attachment lies in the folder itself, under a name of one path
// segment, and is all there is in it. The list is emptied: a step that fails
// before it reads a message leaves the last one's list.
void RemoveAttachments(TMailMessage& message) {
  for (const std::string& path : message.Attachments) {
    Require(path.size() > folder.size() + 1 && path.compare(0, folder.size() + 1, folder + "/") == 0);
    Require(path.find('/', folder.size() + 1) == std::string::npos);
    Require(::unlink(path.c_str()) == 0);
  }
  message.Attachments.clear();
  Require(FolderIsEmpty());
}

[[noreturn]] void Unsaved(const EMailError& error) {
  std::fprintf(stderr, "mail error: %s\n", error.what());
  std::abort();
}

void ParseMessage(const std::string& text, int codePage, const std::string& attachPath) {
  platform::SetActiveCodePage(codePage);
  TMailMessage message;
  message.AttachPath = attachPath;
  try {
    message.Parse(text);
  } catch (const EMailError& error) {
    Unsaved(error);
  }
  Require(message.AttachPath == attachPath);
  RemoveAttachments(message);
  for (const std::string& name : message.Headers.KeyList()) Require(!name.empty());
}

void DecodeWords(std::string_view text, int codePage) {
  platform::SetActiveCodePage(codePage);
  DecodeHeader(text);
}

// --- The clients -------------------------------------------------------------

void Listen() {
  listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  Require(listener >= 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Require(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  Require(::listen(listener, 16) == 0);
  socklen_t length = sizeof address;
  Require(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
  listenerPort = ntohs(address.sin_port);
}

// The connections the clients made, with whatever they sent.
void DropConnections() {
  for (int connection; (connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) ::close(connection);
}

// A client of the listener whose received bytes are the answers.
template <typename TClient>
class TAnswered final : public TClient {
 public:
  explicit TAnswered(std::string_view answers) : TClient(4096), answers_(answers) {
    this->Host = "127.0.0.1";
    this->Port = listenerPort;
    this->Timeout = 5;
  }

 protected:
  // Pieces of a few bytes, so that lines and line ends span receives.
  size_t ReceiveMore(TDeadline) override {
    const size_t count = std::min<size_t>(answers_.size(), 61);
    this->inbox_.Append(answers_.data(), count);
    answers_.remove_prefix(count);
    if (count == 0) this->atEnd_ = true;
    return count;
  }
  bool IsAtEnd() const override { return this->inbox_.Size() == 0 && answers_.empty(); }

 private:
  std::string_view answers_;
};

// A step the server may refuse; an attachment it cannot save is a fault.
void Step(const std::function<void()>& step) {
  try {
    step();
  } catch (const EMailError& error) {
    Unsaved(error);
  } catch (const EgSocket&) {
  }
}

void Pop3Session(std::string_view answers) {
  TAnswered<TgPOP3> pop(answers);
  pop.UserId = "user";
  pop.Password = "secret";
  pop.AttachPath = folder;
  // Below the inputs' longest, so that both a message read whole and one
  // stopped at the limit are reached.
  pop.MessageLimit = 32 * 1024;
  Step([&] { pop.Connect(); });
  if (!pop.Connected()) return;
  Step([&] { pop.Retrieve(1); });
  RemoveAttachments(pop.Message);
  Step([&] { pop.RetrieveHeader(2); });
  RemoveAttachments(pop.Message);
  Step([&] { pop.Delete(1); });
  pop.Disconnect();
}

void SmtpSession(std::string_view answers) {
  TAnswered<TgSMTP> smtp(answers);
  smtp.Message.Headers.AddString("From", "a@example.test");
  smtp.Message.Headers.AddString("To", "b@example.test");
  smtp.Message.Headers.AddString("Subject", "hello");
  smtp.Message.SetText("one\r\n.\r\n..two\r\n");
  Step([&] { smtp.Connect(); });
  if (!smtp.Connected()) return;
  Step([&] { smtp.SendMessage(); });
  Step([&] { smtp.SendMessage(); });
  smtp.Disconnect();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = std::filesystem::current_path().string() + "/mail-attachments-XXXXXX";
  Require(::mkdtemp(pattern.data()) != nullptr);
  folder = pattern;
  ::setenv("TMPDIR", folder.c_str(), 1);
  std::atexit(RemoveFolder);
  Listen();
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

  Pop3Session(input);
  SmtpSession(input);
  DropConnections();
  return 0;
}

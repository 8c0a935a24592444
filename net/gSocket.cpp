/*
 * Carries a TCP connection for its users: looking up and connecting, listening and accepting,
 * buffered reading, sending, and copying between socket and file. Sockets are non-blocking; a
 * transfer goes to the transport first, and when that asks to wait, WaitReady polls until the
 * deadline or until OnWaiting stops it. Received bytes pass through buffer_ into inbox_, from
 * which lines and blocks are taken, so bytes read beyond a line stay for the next call. When the
 * peer closes, the handle is closed but connected_ stays set, so that what is buffered can still
 * be read and the end is reported as an end, not as an error.
 */
#include "net/gSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// The Japanese parts of the log messages, written here in UTF-8 and logged in
// the active code page.
namespace say {
constexpr std::string_view kLookingUp = "を探しています";
constexpr std::string_view kFound = "が見つかりました";
constexpr std::string_view kNotFound = "が見つかりません";
constexpr std::string_view kCreatingSocket = "rtn>socketを作成します";
constexpr std::string_view kSocketFailed = "err>socketの作成に失敗しました";
// A piece that begins with ")" closes the "socket(" and handle number the caller puts before it:
// handle 7 gives "socket(7" and then this text.
constexpr std::string_view kSocketCreated = ")を作成しました";
constexpr std::string_view kConnecting = "にconnectします";
constexpr std::string_view kConnectFailed = "にconnect失敗しました";
constexpr std::string_view kConnected = "にconnect成功しました";
constexpr std::string_view kDisconnecting = "から切断します";
constexpr std::string_view kClosing = ")をcloseします";
constexpr std::string_view kReceived = " bytes読み込みました";
constexpr std::string_view kSent = " bytes書き込みました";
constexpr std::string_view kBindFailed = "でbind失敗しました";
constexpr std::string_view kBound = "でbind成功しました";
constexpr std::string_view kListenStart = "rtn>listenを開始します";
constexpr std::string_view kListenFailed = "err>listen失敗しました";
constexpr std::string_view kListening = "suc>listen成功しました";
constexpr std::string_view kAcceptStart = "rtn>acceptを開始します";
constexpr std::string_view kAcceptFailed = "err>acceptに失敗しました";
constexpr std::string_view kAccepted = "suc>acceptに成功しました";
constexpr std::string_view kAcceptedHandle = ")を受け取りました";
constexpr std::string_view kCancel = "rtn>cancelします";
}  // namespace say

// Winsock error numbers for failures found here without an errno to translate.
constexpr uint32_t kWsaNotSocket = 10038;
constexpr uint32_t kWsaMessageSize = 10040;
constexpr uint32_t kWsaNotConnected = 10057;
constexpr uint32_t kWsaTimedOut = 10060;

// Handles that Accept returned and no object wraps yet. Socket handles and
// file descriptors share one number space, so a number a script passes in is
// taken only from here.
std::mutex gAcceptedMutex;
std::set<int> gAcceptedHandles;

void RememberAccepted(int handle) {
  std::lock_guard<std::mutex> lock(gAcceptedMutex);
  gAcceptedHandles.insert(handle);
}

// Looking up and removing are one step under the lock, so of two callers that pass the same number
// only one gets it.
bool ClaimAccepted(int handle) {
  std::lock_guard<std::mutex> lock(gAcceptedMutex);
  return gAcceptedHandles.erase(handle) > 0;
}

void ForgetAccepted(int handle) {
  std::lock_guard<std::mutex> lock(gAcceptedMutex);
  gAcceptedHandles.erase(handle);
}

// The file a capture writes: a new file beside the target that replaces it
// only at Commit. Until then the target is untouched; a capture that fails
// leaves no trace.
class TCaptureFile {
 public:
  // O_EXCL makes the open fail on a name that exists, so no other file is overwritten; only that
  // failure is worth another random name, up to 16 times. The temporary file lies in the target's
  // directory because rename cannot cross file systems.
  explicit TCaptureFile(const std::string& target) : target_(target) {
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
      temporary_ = target + ".part-" + RandomLetters(8);
      fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) throw EgSocket("cannot create " + temporary_ + ": " + std::strerror(errno));
    struct stat old {};
    // The rename in Commit puts this file in the target's place, so the permission bits of an
    // existing target are carried over first.
    if (::stat(target.c_str(), &old) == 0) ::fchmod(fd_, old.st_mode & 07777);
  }
  ~TCaptureFile() {
    // An open descriptor here means that Commit was not reached, so the partial file is removed.
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(temporary_.c_str());
    }
  }
  TCaptureFile(const TCaptureFile&) = delete;
  TCaptureFile& operator=(const TCaptureFile&) = delete;

  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw EgSocket("cannot write " + temporary_ + ": " + std::strerror(errno));
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  void Commit() {
    // Giving up fd_ first keeps the destructor from closing the descriptor a second time, or from
    // unlinking the name after the rename. The result of close counts too, since some file systems
    // report a failed write only then.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
      // Taken before unlink, which may change errno.
      const std::string reason = std::strerror(errno);
      ::unlink(temporary_.c_str());
      throw EgSocket("cannot write " + target_ + ": " + reason);
    }
  }

 private:
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace

// --- Exceptions ------------------------------------------------------------

ESocketError::ESocketError(uint32_t code)
    : EgSocket("socket error no." + std::to_string(static_cast<uint16_t>(code))),
      code_(static_cast<uint16_t>(code)) {}

ESocketError::ESocketError(uint32_t code, const std::string& message)
    : EgSocket(message), code_(static_cast<uint16_t>(code)) {}

// --- Plain transport -------------------------------------------------------

TTransfer TgPlainTransport::Receive(int handle, char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::recv(handle, buffer, size, 0);
    if (n > 0) return {TTransfer::Done, static_cast<size_t>(n), 0};
    if (n == 0) return {TTransfer::Closed, 0, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {TTransfer::WantRead, 0, 0};
    return {TTransfer::Failed, 0, SocketErrorCode(errno)};
  }
}

TTransfer TgPlainTransport::Send(int handle, const char* data, size_t size) {
  for (;;) {
    // MSG_NOSIGNAL: a peer that has gone away is an error to report, not a
    // signal that ends the program.
    const ssize_t n = ::send(handle, data, size, MSG_NOSIGNAL);
    // The count may be smaller than size; SendAll goes on from there.
    if (n >= 0) return {TTransfer::Done, static_cast<size_t>(n), 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {TTransfer::WantWrite, 0, 0};
    return {TTransfer::Failed, 0, SocketErrorCode(errno)};
  }
}

// --- Receive buffer --------------------------------------------------------

void TReceiveBuffer::Append(const char* bytes, size_t count) {
  if (count == 0) return;
  // The last line ended with a CR at the very end of the data, and its LF may only arrive now.
  // After "ab\r" was taken as a line, "\ncd" adds just "cd"; without this the LF would read as an
  // empty line.
  if (afterCr_) {
    afterCr_ = false;
    if (bytes[0] == '\n') {
      ++bytes;
      --count;
    }
  }
  // Taken bytes are only skipped by moving start_. The space is won back when nothing is unread,
  // or when more than 64 KB and over half of the string is used up, so that taking many short
  // lines does not move the rest each time.
  if (start_ == data_.size()) {
    data_.clear();
    start_ = 0;
  } else if (start_ > 65536 && start_ > data_.size() / 2) {
    data_.erase(0, start_);
    start_ = 0;
  }
  data_.append(bytes, count);
}

bool TReceiveBuffer::TakeLine(std::string& line) {
  // CR, LF and CR LF each end a line: "a\rb\nc\r\n" gives "a", "b" and "c". Without a line end
  // nothing is taken and line is left alone.
  const size_t end = data_.find_first_of("\r\n", start_);
  if (end == std::string::npos) return false;
  line.assign(data_, start_, end - start_);
  start_ = end + 1;
  if (data_[end] == '\r') {
    if (start_ < data_.size()) {
      if (data_[start_] == '\n') ++start_;
    } else {
      // The line is handed out at once rather than held until the next byte shows whether an LF
      // follows, which might never come; Append drops that LF.
      afterCr_ = true;
    }
  }
  return true;
}

// Gives fewer bytes than asked for when fewer are there.
std::string TReceiveBuffer::Take(size_t count) {
  count = std::min(count, Size());
  std::string out = data_.substr(start_, count);
  start_ += count;
  return out;
}

std::string TReceiveBuffer::TakeAll() {
  // Moved out, not copied: this may be a whole body.
  data_.erase(0, start_);
  // Offsets count from the front of data_, so start_ must go back to zero together with the erase.
  start_ = 0;
  std::string out;
  out.swap(data_);
  return out;
}

void TReceiveBuffer::Reserve(size_t count) {
  data_.erase(0, start_);
  start_ = 0;
  data_.reserve(count);
}

// Keeps the first count unread bytes and drops those after them; the bytes before start_ do not
// count.
void TReceiveBuffer::Truncate(size_t count) {
  if (count < Size()) data_.resize(start_ + count);
}

void TReceiveBuffer::Clear() {
  data_.clear();
  start_ = 0;
  afterCr_ = false;
}

// --- Construction ------------------------------------------------------------

TgSocket::TgSocket(int bufferSize)
    : BufferSize(std::max(bufferSize, 1024)),
      buffer_(static_cast<size_t>(BufferSize)),
      transport_(std::make_unique<TgPlainTransport>()) {}

TgSocket::~TgSocket() {
  // Only a connection gets the full Disconnect with its OnDisconnected call; a listening or
  // unconnected socket just closes its handle.
  if (connected_) {
    Disconnect();
  } else {
    CloseHandle(handle_);
  }
}

// Wraps a handle that Accept returned and takes over its ownership. The claim comes first, so any
// other number, or a handle claimed before, is refused without being touched.
std::unique_ptr<TgSocket> TgSocket::CreateForHandle(int handle, int bufferSize) {
  if (!ClaimAccepted(handle)) throw ESocketError(kWsaNotSocket);
  auto socket = std::make_unique<TgSocket>(bufferSize);
  socket->Timeout = 120;
  socket->handle_ = handle;
  socket->PeerAddress.Length = sizeof socket->PeerAddress.Storage;
  // This fails when the peer has already gone; the object is still made, with RemoteAddress empty,
  // and reading then gives what had arrived.
  if (::getpeername(handle, socket->PeerAddress.Address(), &socket->PeerAddress.Length) == 0) {
    socket->RemoteAddress = AddressToText(socket->PeerAddress);
  }
  socket->connected_ = true;
  return socket;
}

// --- Log and errors ----------------------------------------------------------

void TgSocket::Log(const std::string& text, int level) {
  // A higher level means more detail: with LogLevel 4, texts of level 2 and 4 are passed on and
  // those of level 8 are not.
  if (level > LogLevel || !OnLog) return;
  try {
    OnLog(*this, text);
  } catch (...) {
    // The log is a by-stander: whatever its receiver does wrong must not
    // change the outcome of the operation being logged.
  }
}

// Stores, logs and announces the error without throwing, so that RaiseTooLong can throw the same
// kind of error with a text of its own.
void TgSocket::RecordSocketError(uint32_t code) {
  LastErrorCode = code;
  Log("err>socket error", 2);
  Log("dbg>" + SocketErrorName(code), 8);
  if (OnSocketError) OnSocketError(*this, code, SocketErrorName(code));
}

void TgSocket::RaiseSocketError(uint32_t code) {
  RecordSocketError(code);
  throw ESocketError(code);
}

void TgSocket::RaiseTooLong(const char* message) {
  RecordSocketError(kWsaMessageSize);
  throw ESocketError(kWsaMessageSize, message);
}

// --- Waiting -----------------------------------------------------------------

TDeadline TgSocket::DeadlineFromNow() const {
  // Zero or less means no time limit.
  if (Timeout <= 0) return kNoDeadline;
  return std::chrono::steady_clock::now() + std::chrono::seconds(Timeout);
}

// True when the socket is ready or has an error for the transfer call to find; false when the
// deadline passed or OnWaiting asked to stop. TimedOut is only cleared here; WaitReady sets it.
bool TgSocket::WaitFor(short events, TDeadline deadline) {
  TimedOut = false;
  // poll passes over a closed handle: let the transfer call report it.
  if (handle_ < 0) return true;
  for (;;) {
    // Without a deadline poll blocks until something happens, and OnWaiting is not called.
    int sliceMs = -1;
    if (deadline != kNoDeadline) {
      // Rounded up: a wait cut short by a truncated slice would end before its
      // deadline and read as stopped by OnWaiting.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // Waits of at most a second let OnWaiting run in between: 2500 ms left are waited for as
      // 1000, 1000 and 500.
      sliceMs = static_cast<int>(std::min<int64_t>(left.count(), 1000));
    }
    pollfd entry{handle_, events, 0};
    const int result = ::poll(&entry, 1, sliceMs);
    if (result > 0) return true;
    if (result < 0) {
      if (errno == EINTR) continue;
      RaiseSocketError(SocketErrorCode(errno));
    }
    bool stop = false;
    if (OnWaiting) OnWaiting(*this, stop);
    if (stop) return false;
  }
}

// Returns only when the transfer is worth trying again. A stop by OnWaiting ends in the same
// timeout exception as a passed deadline.
void TgSocket::WaitReady(short events, TDeadline deadline) {
  if (WaitFor(events, deadline)) return;
  TimedOut = true;
  LastErrorCode = kWsaTimedOut;
  const bool sending = events == POLLOUT;
  Log(sending ? "err>send timeout" : "err>recv timeout", 2);
  Log("dbg>" + SocketErrorName(kWsaTimedOut), 8);
  throw ESocketTimeout(sending ? "Send Timeout" : "socket timeout");
}

// --- Connections -------------------------------------------------------------

int TgSocket::CreateSocket(int family) {
  Log(std::string(say::kCreatingSocket), 4);
  // Non-blocking, so that connect, accept, recv and send return at once and the waiting is left to
  // WaitFor, where the deadline applies.
  const int handle = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (handle < 0) {
    // Read before the log and event handlers run, as they may change errno.
    const uint32_t code = SocketErrorCode(errno);
    LastErrorCode = code;
    Log(LogText(say::kSocketFailed), 2);
    Log(SocketErrorName(code), 8);
    if (OnSocketError) OnSocketError(*this, code, SocketErrorName(code));
    throw ESocketError(code);
  }
  Log("dbg>socket(" + std::to_string(handle) + LogText(say::kSocketCreated), 8);
  return handle;
}

// Takes the handle by reference and sets it to -1, so a second call does nothing.
void TgSocket::CloseHandle(int& handle) {
  if (handle < 0) return;
  Log("rtn>socket(" + std::to_string(handle) + LogText(say::kClosing), 4);
  // The transport ends its side while the descriptor is still open. The number is forgotten before
  // close, because the system may give it to a new socket at once, and an Accept on another thread
  // could then have its entry erased.
  transport_->Shutdown(handle);
  ForgetAccepted(handle);
  ::close(handle);
  handle = -1;
}

void TgSocket::Connect() { ConnectTo(Host, Port); }

void TgSocket::ConnectTo(const std::string& host, uint16_t port) {
  // Disconnect also empties inbox_, so no bytes of the old connection are read as part of the new
  // one.
  if (connected_) Disconnect();
  std::vector<TSocketAddress> addresses;
  for (int lookups = 1;; ++lookups) {
    Log("rtn>" + host + LogText(say::kLookingUp), 4);
    uint32_t error = 0;
    addresses = LookUp(host, port, error);
    if (!addresses.empty()) {
      RemoteAddress = AddressToText(addresses.front());
      Log("suc>" + host + LogText(say::kFound), 2);
      if (OnHostFound) OnHostFound(*this);
      break;
    }
    RemoteAddress.clear();
    LastErrorCode = error;
    Log("err>" + host + LogText(say::kNotFound), 2);
    bool retry = false;
    if (OnHostNotFound) OnHostNotFound(retry);
    if (OnSocketError) OnSocketError(*this, error, SocketErrorName(error));
    // OnHostNotFound can ask for another try by setting retry, but the fifth failed lookup throws
    // whatever it asks.
    if (!retry || lookups >= 5) throw ETCPIPError("not found " + host, -1);
  }
  OpenConnection(host, port, addresses);
  // Set before OnConnected, so that the handler can already read and write.
  connected_ = true;
  atEnd_ = false;
  if (OnConnected) OnConnected(*this);
}

std::vector<TSocketAddress> TgSocket::LookUp(const std::string& host, uint16_t port, uint32_t& error) {
  return ResolveHost(host, port, error);
}

// Stopped is kept apart from Failed because it ends the whole attempt, while after Failed the next
// address is tried.
TgSocket::TConnectOutcome TgSocket::TryConnect(const TSocketAddress& address, TDeadline deadline, uint32_t& error) {
  int result = ::connect(handle_, address.Address(), address.Length);
  if (result == 0) return TConnectOutcome::Connected;
  // An interrupted connect goes on in the background, as one in progress does.
  if (errno != EINPROGRESS && errno != EINTR) {
    error = SocketErrorCode(errno);
    return TConnectOutcome::Failed;
  }
  if (!WaitFor(POLLOUT, deadline)) {
    error = kWsaTimedOut;
    // A wait that ends before its time was ended by OnWaiting.
    return std::chrono::steady_clock::now() < deadline ? TConnectOutcome::Stopped : TConnectOutcome::Failed;
  }
  // Writable only means that the connect is over; SO_ERROR tells whether it succeeded.
  int failure = 0;
  socklen_t length = sizeof failure;
  if (::getsockopt(handle_, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) failure = errno;
  error = SocketErrorCode(failure);
  return failure == 0 ? TConnectOutcome::Connected : TConnectOutcome::Failed;
}

void TgSocket::OpenConnection(const std::string& host, uint16_t port, const std::vector<TSocketAddress>& addresses) {
  CloseHandle(handle_);
  inbox_.Clear();
  // One time limit for all addresses: a name such as localhost may give an
  // address nothing listens on before the one that answers. Each address but
  // the last gets an equal share of the time left, so that one that does not
  // answer at all leaves time for the others.
  const TDeadline deadline = DeadlineFromNow();
  // Stands when the deadline passes before an address could be tried; otherwise the last address
  // tried sets it.
  uint32_t error = kWsaTimedOut;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const auto now = std::chrono::steady_clock::now();
    if (deadline != kNoDeadline && now >= deadline) break;
    const auto untried = static_cast<std::chrono::steady_clock::rep>(addresses.size() - i);
    // With 30 s and three addresses the first gets 10 s. If it uses them up, the second gets 20 /
    // 2 = 10 s; if it is refused at once, the second gets about 15 s. The last one gets all that
    // is left.
    const TDeadline own = deadline == kNoDeadline || untried == 1 ? deadline : now + (deadline - now) / untried;
    const TSocketAddress& address = addresses[i];
    // Each address gets a fresh socket, as the next one may be of another family and a socket
    // whose connect failed is not reliably usable again.
    handle_ = CreateSocket(address.Family());
    PeerAddress = address;
    RemoteAddress = AddressToText(address);
    Log("rtn>" + host + LogText(say::kConnecting), 4);
    const TConnectOutcome outcome = TryConnect(address, own, error);
    if (outcome == TConnectOutcome::Connected) {
      const int on = 1;
      ::setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      ConnectedPort = port;
      Log("suc>" + host + "(" + RemoteAddress + "):" + std::to_string(port) + LogText(say::kConnected), 2);
      return;
    }
    Log("err>" + host + "(" + RemoteAddress + "):" + std::to_string(port) + LogText(say::kConnectFailed), 2);
    CloseHandle(handle_);
    if (outcome == TConnectOutcome::Stopped) break;
  }
  LastErrorCode = error;
  if (OnConnectFailed) OnConnectFailed(*this);
  if (OnSocketError) OnSocketError(*this, error, SocketErrorName(error));
  throw ESocketError(error);
}

// Drops unread input as well. OnDisconnected is called even when there was no connection; only the
// log line depends on connected_.
void TgSocket::Disconnect() {
  if (connected_) Log("nfo>" + Host + ":" + std::to_string(ConnectedPort) + LogText(say::kDisconnecting), 2);
  CloseHandle(handle_);
  RemoteAddress.clear();
  connected_ = false;
  inbox_.Clear();
  atEnd_ = false;
  if (OnDisconnected) OnDisconnected(*this);
}

// 0 without a handle, 1 for a socket without a peer, 2 with a peer, 3 when the system gives
// another error, such as for a number that is not a socket.
int TgSocket::ConnectionState(int handle) {
  if (handle < 0) return 0;
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &length) == 0) return 2;
  return errno == ENOTCONN ? 1 : 3;
}

bool TgSocket::IsConnected() const { return connected_ && ConnectionState(handle_) == 2; }

bool TgSocket::IsAtEnd() const {
  // Unread bytes put off the end, even after the peer has closed.
  return inbox_.Size() == 0 && (atEnd_ || ConnectionState(handle_) != 2);
}

// Waits 10 ms at most and returns bits: 1 something to read, 2 room to send, 4 an error. A
// connection with input and room to send gives 3.
int TgSocket::Poll() {
  if (handle_ < 0) return 0;
  pollfd entry{handle_, POLLIN | POLLOUT, 0};
  int result = 0;
  do {
    result = ::poll(&entry, 1, 10);
  } while (result < 0 && errno == EINTR);
  int bits = 0;
  // Bytes in inbox_ or pending in the transport count as readable although poll sees nothing on
  // the socket. A hang-up counts too, since a read then reports the end.
  if (inbox_.Size() > 0 || transport_->HasPending() || (result > 0 && (entry.revents & (POLLIN | POLLHUP)) != 0)) {
    bits |= 1;
  }
  if (result > 0 && (entry.revents & POLLOUT) != 0) bits |= 2;
  if (result > 0 && (entry.revents & POLLERR) != 0) bits |= 4;
  if ((bits & 1) != 0 && OnReadable) OnReadable(*this);
  return bits;
}

// Does not return: the exception takes the caller out of the operation, after the connection was
// closed.
void TgSocket::Cancel() {
  Canceled = true;
  Log(LogText(say::kCancel), 4);
  if (connected_) Disconnect();
  throw ESocketCancel("cancel");
}

// --- Listening ---------------------------------------------------------------

void TgSocket::Listen() {
  if (connected_) Disconnect();
  CloseHandle(handle_);
  BindAndListen();
}

void TgSocket::BindAndListen() {
  TSocketAddress address;
  if (BindAddress.empty()) {
    // Both families on one socket where the system has IPv6.
    auto& any6 = *reinterpret_cast<sockaddr_in6*>(&address.Storage);
    any6.sin6_family = AF_INET6;
    any6.sin6_port = htons(Port);
    any6.sin6_addr = in6addr_any;
    address.Length = sizeof any6;
    // This socket is only opened to learn whether the system offers IPv6; if not, the address is
    // built anew for IPv4.
    const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
      address = TSocketAddress();
      auto& any4 = *reinterpret_cast<sockaddr_in*>(&address.Storage);
      any4.sin_family = AF_INET;
      any4.sin_port = htons(Port);
      any4.sin_addr.s_addr = htonl(INADDR_ANY);
      address.Length = sizeof any4;
    } else {
      ::close(probe);
    }
  } else {
    uint32_t error = 0;
    // BindAddress may be a name; only the first address found is used.
    const std::vector<TSocketAddress> found = ResolveHost(BindAddress, Port, error);
    if (found.empty()) throw ETCPIPError("not found " + BindAddress, -1);
    address = found.front();
  }

  handle_ = CreateSocket(address.Family());
  const int on = 1;
  const int off = 0;
  ::setsockopt(handle_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (address.Family() == AF_INET6 && BindAddress.empty()) {
    ::setsockopt(handle_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }
  const std::string portText = std::to_string(Port);
  // Does not return. The errno of the failed call is read first, because logging and closing may
  // change it, and the handle is closed so that no half-made listener remains.
  auto fail = [this](std::string_view message) {
    const uint32_t code = SocketErrorCode(errno);
    LastErrorCode = code;
    Log(LogText(message), 2);
    Log("dbg>" + SocketErrorName(code), 8);
    if (OnSocketError) OnSocketError(*this, code, SocketErrorName(code));
    CloseHandle(handle_);
    throw EBindError(SocketErrorName(code));
  };
  if (::bind(handle_, address.Address(), address.Length) != 0) {
    fail("err>port " + portText + std::string(say::kBindFailed));
  }
  // Port 0 lets the system choose; the chosen number is stored in Port, where the caller can read
  // it.
  if (Port == 0) {
    TSocketAddress bound;
    bound.Length = sizeof bound.Storage;
    if (::getsockname(handle_, bound.Address(), &bound.Length) == 0) Port = bound.Port();
  }
  Log("suc>port " + std::to_string(Port) + LogText(say::kBound), 4);
  Log(LogText(say::kListenStart), 4);
  if (::listen(handle_, 5) != 0) fail(say::kListenFailed);
  Log(LogText(say::kListening), 4);
}

// Returns the new handle, or -1 when there is no listening socket or accepting fails. The handle
// belongs to no object until CreateForHandle claims it.
int TgSocket::Accept() {
  Log(LogText(say::kAcceptStart), 4);
  for (;;) {
    if (handle_ < 0 || !WaitFor(POLLIN, kNoDeadline)) break;
    TSocketAddress peer;
    peer.Length = sizeof peer.Storage;
    const int handle = ::accept4(handle_, peer.Address(), &peer.Length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (handle < 0) {
      // A connection that went away before it was taken, or a wake-up that
      // another taker served: wait for the next one.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) continue;
      break;
    }
    const int on = 1;
    ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    PeerAddress = peer;
    // Noted before OnAccepted, so that the handler can already pass the handle to CreateForHandle.
    RememberAccepted(handle);
    Log(LogText(say::kAccepted), 4);
    Log("dbg>socket(" + std::to_string(handle) + LogText(say::kAcceptedHandle), 8);
    if (OnAccepted) OnAccepted(*this, handle, peer);
    return handle;
  }
  Log(LogText(say::kAcceptFailed), 2);
  return -1;
}

// --- Receiving -----------------------------------------------------------------

size_t TgSocket::FillBuffer(TReceiveBuffer& target, size_t most, TDeadline deadline) {
  // No more than most bytes are taken from the transport in one go, so a caller can leave what
  // follows unread. Returns how many bytes target grew by, 0 only at the end of the connection.
  most = std::min(most, buffer_.size());
  // A socket that was never connected (or was disconnected) has nothing to
  // give; one whose peer closed gives its end.
  if (!connected_) RaiseSocketError(kWsaNotConnected);
  for (;;) {
    // The peer closed earlier: connected_ is still set, so each further read gives the end again.
    if (handle_ < 0) {
      atEnd_ = true;
      return 0;
    }
    const TTransfer t = transport_->Receive(handle_, buffer_.data(), most);
    switch (t.State) {
      case TTransfer::Done: {
        atEnd_ = false;
        ReceivedBytes += static_cast<int64_t>(t.Count);
        TotalBytes += static_cast<int64_t>(t.Count);
        Log("dbg>socketから " + std::to_string(t.Count) + LogText(say::kReceived), 8);
        if (OnReceived) OnReceived(*this, t.Count);
        const size_t before = target.Size();
        // Append may drop a leading LF, so the growth is measured instead of using t.Count.
        // Returning 0 for a lone LF would tell the caller that the connection had ended.
        target.Append(buffer_.data(), t.Count);
        // The receive may have been nothing but the LF of a CR LF.
        if (target.Size() > before) return target.Size() - before;
        break;
      }
      case TTransfer::Closed:
        atEnd_ = true;
        CloseHandle(handle_);
        return 0;
      case TTransfer::WantRead:
        // Pending bytes in the transport would not wake poll, so the receive is simply tried
        // again.
        if (!transport_->HasPending()) WaitReady(POLLIN, deadline);
        break;
      case TTransfer::WantWrite:
        WaitReady(POLLOUT, deadline);
        break;
      case TTransfer::Failed:
        RaiseSocketError(t.Error);
    }
  }
}

size_t TgSocket::ReceiveMore(TDeadline deadline) { return FillBuffer(inbox_, buffer_.size(), deadline); }

// -1 reads until the peer closes, any other negative size gives nothing, and a positive size gives
// fewer bytes only if the connection ends first. Each receive gets a new deadline, so Timeout
// limits the silence between receives, not the whole read.
std::string TgSocket::Read(int64_t size) {
  if (size == 0 || size < -1) return {};
  if (size == -1) {
    while (ReceiveMore(DeadlineFromNow()) > 0) {
    }
    return inbox_.TakeAll();
  }
  const size_t wanted = static_cast<size_t>(size);
  while (inbox_.Size() < wanted && ReceiveMore(DeadlineFromNow()) > 0) {
  }
  return inbox_.Take(wanted);
}

void TgSocket::CaptureToFile(const std::string& fileName) {
  TCaptureFile file(fileName);
  // The body runs before the first receive, so what an earlier read left in inbox_ comes first in
  // the file. An exception on the way skips Commit and leaves the target as it was.
  do {
    file.Write(inbox_.View());
    inbox_.Clear();
  } while (ReceiveMore(DeadlineFromNow()) > 0);
  file.Commit();
}

// One deadline covers the whole line, however many receives it takes. If the connection ends
// first, the rest is returned with lineEnded_ false, which tells an unfinished last line from a
// whole one.
std::string TgSocket::ReadLineWithin(TDeadline deadline, size_t limit) {
  std::string line;
  lineEnded_ = false;
  while (!inbox_.TakeLine(line)) {
    // Checked only while no line end has been found, so that a peer that never sends one cannot
    // make inbox_ grow without bound.
    if (inbox_.Size() > limit) RaiseTooLong("line too long");
    if (ReceiveMore(deadline) == 0) return inbox_.TakeAll();
  }
  lineEnded_ = true;
  return line;
}

std::string TgSocket::ReadLine() { return ReadLineWithin(DeadlineFromNow(), kLineLimit); }

std::string TgSocket::ReadReply() {
  std::string line = ReadLine();
  LastReply = line;
  if (!line.empty()) Log("res>" + line, 2);
  return line;
}

// --- Sending -------------------------------------------------------------------

void TgSocket::SendAll(const char* data, size_t size) {
  size_t done = 0;
  TDeadline deadline = DeadlineFromNow();
  size_t sinceDeadline = 0;
  while (done < size) {
    // Asked on each round, since an OnSent handler may have closed the socket in between.
    if (handle_ < 0) RaiseSocketError(kWsaNotSocket);
    const size_t chunk = std::min(size - done, buffer_.size());
    const TTransfer t = transport_->Send(handle_, data + done, chunk);
    switch (t.State) {
      case TTransfer::Done:
        done += t.Count;
        SentBytes += static_cast<int64_t>(t.Count);
        TotalBytes += static_cast<int64_t>(t.Count);
        Log("dbg>socketに " + std::to_string(t.Count) + LogText(say::kSent), 8);
        if (OnSent) OnSent(*this, t.Count);
        // Each buffer's worth of bytes has its own time limit.
        sinceDeadline += t.Count;
        // With a buffer of 1024 bytes, sends of 600 and 500 make 1100 and start a new time limit.
        // A large body may thus take longer than Timeout in all, but a peer that takes only a few
        // bytes at a time does not renew it with each of them.
        if (sinceDeadline >= buffer_.size()) {
          deadline = DeadlineFromNow();
          sinceDeadline = 0;
        }
        break;
      case TTransfer::WantWrite:
        WaitReady(POLLOUT, deadline);
        break;
      case TTransfer::WantRead:
        WaitReady(POLLIN, deadline);
        break;
      case TTransfer::Closed:
      case TTransfer::Failed:
        // A Closed result without an error code is reported as a connection reset.
        RaiseSocketError(t.Error != 0 ? t.Error : SocketErrorCode(ECONNRESET));
    }
  }
}

size_t TgSocket::Write(std::string_view text) {
  SendAll(text.data(), text.size());
  return text.size();
}

size_t TgSocket::WriteLine(std::string_view text) {
  // Text and line end are joined first so that they go out in one send; TCP_NODELAY could
  // otherwise put the CR LF in a packet of its own.
  std::string line(text);
  line += "\r\n";
  return Write(line);
}

void TgSocket::SendFile(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A file that does not exist sends nothing and is no error; any other failure to open it
    // throws.
    if (errno == ENOENT) return;
    throw EgSocket("cannot read " + fileName + ": " + std::strerror(errno));
  }
  try {
    for (;;) {
      const ssize_t n = ::read(fd, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EgSocket("cannot read " + fileName + ": " + std::strerror(errno));
      if (n == 0) break;
      SendAll(buffer_.data(), static_cast<size_t>(n));
    }
  } catch (...) {
    ::close(fd);
    // SendAll may throw on a timeout or a lost connection; the file is closed before the exception
    // goes on.
    throw;
  }
  ::close(fd);
}

// With logOnly the text is logged as a command but not sent. Blank text is sent without a log
// line.
void TgSocket::SendCommand(const std::string& text, bool logOnly) {
  if (!logOnly) WriteLine(text);
  if (!TrimText(text).empty()) Log("cmd>" + text, 2);
}

std::string TgSocket::Transact(const std::string& command) {
  WriteLine(command);
  // One deadline for the whole reply, so a peer that sends line after line cannot stretch it.
  const TDeadline deadline = DeadlineFromNow();
  std::string block;
  for (;;) {
    // The limit shrinks by what block already holds, so kLineLimit bounds the reply as a whole and
    // not each line. The inner min keeps it at 1 or more, where the unsigned subtraction would
    // otherwise wrap around.
    const std::string line = ReadLineWithin(deadline, kLineLimit - std::min(block.size(), kLineLimit - 1));
    block += line + "\r\n";
    // The empty line that ends the reply is part of block; a connection that ends ends the reply
    // too.
    if (line.empty() || IsAtEnd()) break;
  }
  LastReply = block;
  return block;
}

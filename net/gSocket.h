// The blocking TCP socket every network class is built on: host lookup and
// connect, bind, listen and accept, receives with a time limit, line reading,
// capture of what the peer sends into a string or a file, sending, command
// and reply exchanges of line protocols, cancel, and a levelled log whose
// messages carry fixed prefixes.
//
// Sockets are POSIX sockets of either internet family, non-blocking inside
// and close-on-exec; every wait is a poll in slices of at most one second, so
// that OnWaiting can end it. A connect tries every address of the lookup in
// turn within one time limit. What a script sees of a failure is a Windows
// Sockets code ("socket error no.10061"), mapped from the system's error
// number in one table (gSocketMisc).
//
// Everything received passes through one receive buffer: a line is taken from
// it and the bytes after the line stay there for the next read, whatever the
// packet boundaries were. A line ends at the first CR or LF; a CR LF is one
// line end even when the LF comes in a later receive. A peer cannot hold a
// reader forever: a line must end within 1 MiB and within the time limit of
// its start.
//
// The bytes themselves travel through a TgTransport, plain TCP unless a
// client class puts another (TLS) on the connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "net/gSocketMisc.h"

// --- Exceptions ------------------------------------------------------------

class EgSocket : public std::runtime_error {
 public:
  explicit EgSocket(const std::string& message) : std::runtime_error(message) {}
};

// A failure with a Windows Sockets code.
class ESocketError : public EgSocket {
 public:
  // "socket error no." and the code.
  explicit ESocketError(uint32_t code);
  // A failure the system has no number for (a line too long) with the code
  // closest to it.
  ESocketError(uint32_t code, const std::string& message);
  uint16_t Code() const { return code_; }

 private:
  uint16_t code_;
};

// A peer that broke its protocol, or an HTTP status of 400 or more.
class EProtocolError : public EgSocket {
 public:
  EProtocolError(const std::string& protocol, const std::string& message, uint32_t code)
      : EgSocket(message), protocol_(protocol), code_(static_cast<uint16_t>(code)) {}
  const std::string& Protocol() const { return protocol_; }
  uint16_t Code() const { return code_; }

 private:
  std::string protocol_;
  uint16_t code_;
};

class ETCPIPError : public EgSocket {
 public:
  ETCPIPError(const std::string& message, int32_t code) : EgSocket(message), code_(code) {}
  int32_t Code() const { return code_; }

 private:
  int32_t code_;
};

class ESocketTimeout : public EgSocket {
 public:
  using EgSocket::EgSocket;
};

class ESocketCancel : public EgSocket {
 public:
  using EgSocket::EgSocket;
};

class EBindError : public EgSocket {
 public:
  using EgSocket::EgSocket;
};

// --- Transport -------------------------------------------------------------

// What one transfer call of a transport did.
struct TTransfer {
  enum TState : uint8_t { Done, Closed, WantRead, WantWrite, Failed };
  TState State = Done;
  size_t Count = 0;     // Done: the bytes moved, at least one
  uint32_t Error = 0;   // Failed: the Windows Sockets code
};

// The byte stream over a connected socket. Each call moves what it can at
// once and never waits; the socket waits for the readiness it asks for.
class TgTransport {
 public:
  virtual ~TgTransport() = default;
  virtual TTransfer Receive(int handle, char* buffer, size_t size) = 0;
  virtual TTransfer Send(int handle, const char* data, size_t size) = 0;
  // True when the transport holds received bytes that need no wait.
  virtual bool HasPending() const { return false; }
  // Called just before the handle is closed.
  virtual void Shutdown(int /*handle*/) {}
};

// Plain TCP.
class TgPlainTransport : public TgTransport {
 public:
  TTransfer Receive(int handle, char* buffer, size_t size) override;
  TTransfer Send(int handle, const char* data, size_t size) override;
};

// --- Receive buffer --------------------------------------------------------

// Bytes received and not yet taken. Lines are cut here, so one rule holds
// whatever the receives were: a line ends at the first CR or LF, and the LF of
// a CR LF is dropped also when it arrives after the line was taken.
class TReceiveBuffer {
 public:
  size_t Size() const { return data_.size() - start_; }
  std::string_view View() const { return std::string_view(data_).substr(start_); }
  void Append(const char* bytes, size_t count);
  // Room for count bytes in all.
  void Reserve(size_t count);
  // The next line without its end, when a line end is buffered.
  bool TakeLine(std::string& line);
  std::string Take(size_t count);
  std::string TakeAll();
  // Keeps the first count bytes.
  void Truncate(size_t count);
  void Clear();

 private:
  std::string data_;
  size_t start_ = 0;
  bool afterCr_ = false;  // the last line ended at a CR that was the last byte
};

// --- The socket --------------------------------------------------------------

using TDeadline = std::chrono::steady_clock::time_point;
inline constexpr TDeadline kNoDeadline = TDeadline::max();

class TgSocket {
 public:
  // Longest line (or reply block) a peer may send.
  static constexpr size_t kLineLimit = 1 << 20;

  explicit TgSocket(int bufferSize);
  virtual ~TgSocket();
  TgSocket(const TgSocket&) = delete;
  TgSocket& operator=(const TgSocket&) = delete;

  // Wraps a connection that AcceptOn of this program returned and that no
  // object wraps yet: connected, Timeout 120, the peer's address known. Any
  // other handle raises ESocketError (10038) without being touched.
  static std::unique_ptr<TgSocket> CreateForHandle(int handle, int bufferSize);

  // --- Settings and state. The owner sets Host, Port, Timeout and Proxy.
  std::string Host;
  uint16_t Port = 0;
  int32_t Timeout = 30;     // seconds allowed for each receive, line, reply or send; 0 or less: no limit
  int32_t LogLevel = 2;
  std::string Proxy;
  std::string BindAddress;  // where Listen binds; empty: every local address
  int32_t ReplyCode = 0;
  std::string ReplyText;
  std::string LastReply;
  uint32_t LastErrorCode = 0;
  std::string RemoteAddress;  // the address of the last lookup or the peer, as text
  uint16_t ConnectedPort = 0;
  TSocketAddress PeerAddress;
  bool Canceled = false;
  bool TimedOut = false;
  const int BufferSize;
  int64_t ReceivedBytes = 0;
  int64_t SentBytes = 0;
  int64_t TotalBytes = 0;

  int Handle() const { return handle_; }
  bool Connected() const { return connected_; }

  // --- Hooks; one that is not set is skipped.
  std::function<void(TgSocket&)> OnConnected;
  std::function<void(TgSocket&)> OnConnectFailed;
  std::function<void(TgSocket&)> OnDisconnected;
  std::function<void(TgSocket&, uint32_t code, const std::string& name)> OnSocketError;
  std::function<void(TgSocket&)> OnHostFound;
  std::function<void(bool& retry)> OnHostNotFound;
  std::function<void(TgSocket&, size_t count)> OnReceived;
  std::function<void(TgSocket&, size_t count)> OnSent;
  std::function<void(TgSocket&)> OnReadable;
  std::function<void(TgSocket&, const std::string& message)> OnLog;
  std::function<void(TgSocket&, int handle, const TSocketAddress& peer)> OnAccepted;
  std::function<void(TgSocket&, bool& stop)> OnWaiting;

  // Passes the message to OnLog when its level is within LogLevel.
  void Log(const std::string& text, int level);

  // --- Connections.
  virtual void Connect();
  void ConnectTo(const std::string& host, uint16_t port);
  virtual void Disconnect();
  // Connected and the peer still there.
  bool IsConnected() const;
  // 0 no handle, 1 not connected, 2 connected, 3 any other state.
  static int ConnectionState(int handle);
  // Nothing buffered and the peer has closed (or the body has ended).
  virtual bool IsAtEnd() const;
  // Bit 1 readable, 2 writable, 4 an error; waits at most 10 ms.
  int Poll();
  // Disconnects and raises ESocketCancel "cancel".
  [[noreturn]] void Cancel();
  [[noreturn]] void Abort() { Cancel(); }

  // --- Listening.
  // A new socket bound to Port (BindAddress) and listening; Port 0 takes a
  // free port and stores it in Port.
  void Listen();
  // Waits for a connection; its handle, to be wrapped by CreateForHandle, or
  // -1 on failure.
  int Accept();

  // --- Receiving.
  // At most size bytes (waiting until that many came or the peer closed);
  // -1 for everything until the peer closes. 0 and other negative sizes give
  // "" without receiving.
  std::string Read(int64_t size);
  void CaptureToString(std::string& text, int64_t size) { text += Read(size); }
  // Everything until the peer closes into the file. The bytes go to a new file
  // beside it that takes the file's name only when the transfer ended well;
  // on any failure the old file stays as it was.
  virtual void CaptureToFile(const std::string& fileName);
  std::string ReadLine();
  std::string ReadReply();
  // Whether the last line read ended at a line end; false when the stream
  // ended first and the line is what was left (multi-line replies need to
  // tell a cut connection from a complete reply).
  bool LineEnded() const { return lineEnded_; }

  // --- Sending. Every byte is sent or the call raises.
  size_t Write(std::string_view text);
  size_t WriteLine(std::string_view text);
  // Sends the whole file; nothing when it does not exist.
  void SendFile(const std::string& fileName);
  void SendCommand(const std::string& text, bool logOnly);
  // WriteLine, then lines until an empty one (or the end), each with CR LF.
  std::string Transact(const std::string& command);

 protected:
  // A deadline Timeout seconds from now.
  TDeadline DeadlineFromNow() const;
  // Waits until the handle is ready for the events; false when the deadline
  // passed or OnWaiting stopped the wait.
  bool WaitFor(short events, TDeadline deadline);
  // One line, complete before the deadline and within the limit.
  std::string ReadLineWithin(TDeadline deadline, size_t limit);
  // Receives at most `most` bytes into the buffer; 0 when the peer has closed.
  size_t FillBuffer(TReceiveBuffer& target, size_t most, TDeadline deadline);
  // Receives more of the stream into inbox_; 0 at its end. Client classes
  // that frame a body (HTTP) decode it here.
  virtual size_t ReceiveMore(TDeadline deadline);
  void SetTransport(std::unique_ptr<TgTransport> transport) { transport_ = std::move(transport); }
  // The addresses a connect tries, in order: the system's lookup.
  virtual std::vector<TSocketAddress> LookUp(const std::string& host, uint16_t port, uint32_t& error);
  // Records the code, logs and fires OnSocketError, then raises ESocketError.
  [[noreturn]] void RaiseSocketError(uint32_t code);
  void RecordSocketError(uint32_t code);
  // A line, reply, header block or message beyond its limit: records
  // WSAEMSGSIZE as RaiseSocketError does, then raises it with the message.
  [[noreturn]] void RaiseTooLong(const char* message);

  TReceiveBuffer inbox_;
  bool atEnd_ = false;
  bool lineEnded_ = false;

 private:
  int CreateSocket(int family);
  void CloseHandle(int& handle);
  enum class TConnectOutcome : uint8_t { Connected, Failed, Stopped };
  TConnectOutcome TryConnect(const TSocketAddress& address, TDeadline deadline, uint32_t& error);
  void OpenConnection(const std::string& host, uint16_t port, const std::vector<TSocketAddress>& addresses);
  void BindAndListen();
  void WaitReady(short events, TDeadline deadline);
  void SendAll(const char* data, size_t size);

  int handle_ = -1;
  bool connected_ = false;
  std::vector<char> buffer_;
  std::unique_ptr<TgTransport> transport_;
};

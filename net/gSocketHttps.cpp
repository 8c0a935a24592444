#include "net/gSocketHttps.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "net/gTlsLibrary.h"

namespace {

// The library's entry points, once StartTls has found it loaded.
const TgTlsLibrary& Tls() { return *TlsLibrary(); }

// The codes of a secure connection's failures (gSocketMisc names them).
constexpr uint32_t kWsaTimedOut = 10060;
constexpr uint32_t kCertificateDate = 12037;
constexpr uint32_t kCertificateName = 12038;
constexpr uint32_t kUnknownAuthority = 12045;
constexpr uint32_t kChannelError = 12157;
constexpr uint32_t kInvalidCertificate = 12169;
constexpr uint32_t kCertificateRevoked = 12170;

// What a failed verification means to the caller; any other reason is an
// invalid certificate.
struct TVerifyFailure {
  long result;
  uint32_t code;
};

constexpr TVerifyFailure kVerifyFailures[] = {
    {X509_V_ERR_CERT_HAS_EXPIRED, kCertificateDate},
    {X509_V_ERR_CERT_NOT_YET_VALID, kCertificateDate},
    {X509_V_ERR_HOSTNAME_MISMATCH, kCertificateName},
    {X509_V_ERR_IP_ADDRESS_MISMATCH, kCertificateName},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, kUnknownAuthority},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, kUnknownAuthority},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, kUnknownAuthority},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, kUnknownAuthority},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, kUnknownAuthority},
    {X509_V_ERR_CERT_UNTRUSTED, kUnknownAuthority},
    {X509_V_ERR_CERT_REVOKED, kCertificateRevoked},
};

uint32_t VerifyFailureCode(long result) {
  for (const TVerifyFailure& f : kVerifyFailures) {
    if (f.result == result) return f.code;
  }
  return kInvalidCertificate;
}

// The oldest error OpenSSL queued on this thread, as text; the queue is
// emptied.
std::string OpenSslErrorText() {
  const unsigned long error = Tls().ERR_get_error();
  Tls().ERR_clear_error();
  if (error == 0) return "TLS failure";
  char text[256];
  Tls().ERR_error_string_n(error, text, sizeof text);
  return text;
}

bool IsIpLiteral(const std::string& host) {
  unsigned char address[16];
  return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// --- The socket under OpenSSL ------------------------------------------------
//
// OpenSSL's own socket BIO writes with write(), and a peer that has gone away
// would end the program with SIGPIPE; this one sends with MSG_NOSIGNAL,
// retries EINTR, and keeps the system's error for the caller.

struct TBioState {
  int handle = -1;
  bool atEnd = false;   // the peer closed its side
  int systemError = 0;  // of the last failed call
};

TBioState& StateOf(BIO* bio) { return *static_cast<TBioState*>(Tls().BIO_get_data(bio)); }

int BioWrite(BIO* bio, const char* data, int size) {
  TBioState& state = StateOf(bio);
  Tls().BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
  for (;;) {
    const ssize_t n = ::send(state.handle, data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      Tls().BIO_set_flags(bio, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
    } else {
      state.systemError = errno;
    }
    return -1;
  }
}

int BioRead(BIO* bio, char* buffer, int size) {
  TBioState& state = StateOf(bio);
  Tls().BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
  for (;;) {
    const ssize_t n = ::recv(state.handle, buffer, static_cast<size_t>(size), 0);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) {
      state.atEnd = true;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      Tls().BIO_set_flags(bio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
    } else {
      state.systemError = errno;
    }
    return -1;
  }
}

long BioControl(BIO* bio, int command, long /*number*/, void* /*pointer*/) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF:
      return StateOf(bio).atEnd ? 1 : 0;
    default:
      return 0;
  }
}

int BioCreate(BIO* bio) {
  Tls().BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* SocketBioMethod() {
  // Made once for the process and never freed, like OpenSSL's own methods.
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = Tls().BIO_meth_new(Tls().BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "socket without SIGPIPE");
    if (m != nullptr) {
      Tls().BIO_meth_set_write(m, BioWrite);
      Tls().BIO_meth_set_read(m, BioRead);
      Tls().BIO_meth_set_ctrl(m, BioControl);
      Tls().BIO_meth_set_create(m, BioCreate);
    }
    return m;
  }();
  return method;
}

// --- The TLS transport ---------------------------------------------------------

class TgTlsTransport : public TgTransport {
 public:
  TgTlsTransport(SSL_CTX* context, int handle, TgSocket& owner) : owner_(owner) {
    state_.handle = handle;
    const BIO_METHOD* method = SocketBioMethod();
    BIO* bio = method != nullptr ? Tls().BIO_new(method) : nullptr;
    ssl_ = bio != nullptr ? Tls().SSL_new(context) : nullptr;
    if (ssl_ == nullptr) {
      Tls().BIO_free(bio);
      return;
    }
    Tls().BIO_set_data(bio, &state_);
    Tls().SSL_set_bio(ssl_, bio, bio);
  }
  ~TgTlsTransport() override { Tls().SSL_free(ssl_); }
  TgTlsTransport(const TgTlsTransport&) = delete;
  TgTlsTransport& operator=(const TgTlsTransport&) = delete;

  // Null when OpenSSL could not make the connection's state.
  SSL* Ssl() const { return ssl_; }
  // Why the last call failed.
  const std::string& FailureText() const { return failure_; }

  // One step of the handshake: Done when it is complete.
  TTransfer Handshake() {
    Prepare();
    TTransfer t = Outcome(Tls().SSL_connect(ssl_), 0);
    if (t.State == TTransfer::Closed) {
      failure_ = "the server closed the connection during the TLS handshake";
      t = {TTransfer::Failed, 0, kChannelError};
    }
    const long verified = Tls().SSL_get_verify_result(ssl_);
    if (t.State == TTransfer::Failed && verified != X509_V_OK) {
      failure_ = std::string("certificate verify failed: ") + Tls().X509_verify_cert_error_string(verified);
      t.Error = VerifyFailureCode(verified);
    }
    return t;
  }

  TTransfer Receive(int /*handle*/, char* buffer, size_t size) override {
    if (ssl_ == nullptr) return {TTransfer::Closed, 0, 0};
    Prepare();
    size_t count = 0;
    const int result = Tls().SSL_read_ex(ssl_, buffer, size, &count);
    const TTransfer t = Outcome(result, count);
    // Whether an end without close_notify may end the body is the framing's
    // business: a body of known length that stops short is an error there.
    if (t.State == TTransfer::Closed && !closeNotified_) owner_.Log("nfo>TLS ended without close_notify", 2);
    return t;
  }

  TTransfer Send(int /*handle*/, const char* data, size_t size) override {
    if (ssl_ == nullptr) return {TTransfer::Failed, 0, kChannelError};
    Prepare();
    size_t count = 0;
    const int result = Tls().SSL_write_ex(ssl_, data, size, &count);
    return Outcome(result, count);
  }

  bool HasPending() const override { return ssl_ != nullptr && Tls().SSL_pending(ssl_) > 0; }

  void Shutdown(int /*handle*/) override {
    if (ssl_ == nullptr) return;
    // One attempt at close_notify, without waiting for the peer's: the
    // connection is being closed either way. None after a fatal error.
    if (!broken_ && Tls().SSL_is_init_finished(ssl_)) {
      Prepare();
      Tls().SSL_shutdown(ssl_);
      Tls().ERR_clear_error();
    }
    Tls().SSL_free(ssl_);
    ssl_ = nullptr;
  }

 private:
  // SSL_get_error reads the thread's error queue: it must hold only what the
  // next call leaves there.
  void Prepare() {
    Tls().ERR_clear_error();
    state_.systemError = 0;
  }

  TTransfer Outcome(int result, size_t count) {
    if (result == 1) return {TTransfer::Done, count, 0};
    const int error = Tls().SSL_get_error(ssl_, result);
    switch (error) {
      case SSL_ERROR_WANT_READ:
        return {TTransfer::WantRead, 0, 0};
      case SSL_ERROR_WANT_WRITE:
        return {TTransfer::WantWrite, 0, 0};
      case SSL_ERROR_ZERO_RETURN:
        closeNotified_ = true;
        return {TTransfer::Closed, 0, 0};
      default:
        break;
    }
    broken_ = true;
    const bool endedWithoutNotify =
        (error == SSL_ERROR_SSL && ERR_GET_REASON(Tls().ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) ||
        (error == SSL_ERROR_SYSCALL && state_.systemError == 0);
    if (endedWithoutNotify) {
      Tls().ERR_clear_error();
      return {TTransfer::Closed, 0, 0};
    }
    if (error == SSL_ERROR_SYSCALL) {
      failure_ = std::strerror(state_.systemError);
      const uint32_t code = SocketErrorCode(state_.systemError);
      return {TTransfer::Failed, 0, code != 0 ? code : kChannelError};
    }
    failure_ = OpenSslErrorText();
    return {TTransfer::Failed, 0, kChannelError};
  }

  TgSocket& owner_;
  TBioState state_;
  SSL* ssl_ = nullptr;
  bool broken_ = false;         // a fatal error: no close_notify may follow
  bool closeNotified_ = false;  // the peer ended the stream properly
  std::string failure_;
};

// The status code of a proxy's reply line and its reason; 0 when the line is
// not a status line.
int32_t TunnelStatus(const std::string& line, std::string& reason) {
  if (line.compare(0, 5, "HTTP/") != 0) return 0;
  const size_t blank = line.find(' ');
  if (blank == std::string::npos) return 0;
  int32_t code = 0;
  size_t i = blank + 1;
  for (; i < line.size() && i < blank + 4 && line[i] >= '0' && line[i] <= '9'; ++i) code = code * 10 + (line[i] - '0');
  if (i != blank + 4) return 0;
  reason = i < line.size() ? TrimText(std::string_view(line).substr(i)) : std::string();
  return code;
}

}  // namespace

void TgHTTPS::TContextFree::operator()(ssl_ctx_st* context) const { Tls().SSL_CTX_free(context); }

TgHTTPS::TgHTTPS(int bufferSize) : TgHTTP(bufferSize) {}

TgHTTPS::~TgHTTPS() = default;

bool TgHTTPS::AcceptsProtocol(const std::string& protocol, bool viaProxy) const {
  return protocol == "https" || TgHTTP::AcceptsProtocol(protocol, viaProxy);
}

uint16_t TgHTTPS::DefaultPort(const std::string& protocol) const {
  return protocol == "https" ? 443 : TgHTTP::DefaultPort(protocol);
}

TgHTTP::TRoute TgHTTPS::RouteFor(const TUrlInfo& url, const std::string& proxy) const {
  if (url.Protocol != "https") return TgHTTP::RouteFor(url, proxy);
  TRoute route = TgHTTP::RouteFor(url, "");
  route.SecureHost = url.HostName;
  if (proxy.empty()) return route;
  // Through a proxy: the host and port of the tunnel, and the request as to
  // the host itself. A relay chain in the setting has no meaning here.
  route.Tunnel = UrlHost(url.HostName) + ":" + std::to_string(route.Port);
  if (std::any_of(route.Tunnel.begin(), route.Tunnel.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
    throw EProtocolError("http", "invalid URL", 0);
  }
  const TRoute viaProxy = TgHTTP::RouteFor(url, proxy);
  route.Host = viaProxy.Host;
  route.Port = viaProxy.Port;
  route.ProxyAuthorization = viaProxy.ProxyAuthorization;
  return route;
}

void TgHTTPS::Connect() {
  // A connection starts as plain TCP; OpenRoute puts TLS on it.
  if (Connected()) Disconnect();
  SetTransport(std::make_unique<TgPlainTransport>());
  TgHTTP::Connect();
}

void TgHTTPS::OpenRoute(const TRoute& route) {
  TgHTTP::OpenRoute(route);
  if (!route.Tunnel.empty()) OpenTunnel(route);
  if (!route.SecureHost.empty()) StartTls(route.SecureHost);
}

void TgHTTPS::OpenTunnel(const TRoute& route) {
  std::vector<std::string> lines = {"CONNECT " + route.Tunnel + " HTTP/1.1", "Host: " + route.Tunnel};
  if (!route.ProxyAuthorization.empty()) lines.push_back("Proxy-Authorization: " + route.ProxyAuthorization);
  std::string head;
  for (const std::string& line : lines) head += line + "\r\n";
  Write(head + "\r\n");
  for (size_t i = 0; i < lines.size(); ++i) SendCommand(i == 2 ? std::string("Proxy-Authorization") : lines[i], true);

  // The proxy's reply within the limits of a response header block.
  const TDeadline deadline = DeadlineFromNow();
  size_t size = 0;
  int32_t code = 0;
  std::string reason;
  for (bool first = true;; first = false) {
    const std::string line = ReadLineWithin(deadline, kHeaderLimit - std::min(size, kHeaderLimit));
    size += line.size() + 2;
    if (size > kHeaderLimit) RaiseTooLong("header block too long");
    if (!line.empty()) Log("res>" + line, 2);
    if (first) code = TunnelStatus(line, reason);
    if (line.empty() || IsAtEnd()) break;
  }
  if (code < 200 || code > 299) {
    ReplyCode = code;
    ReplyText = reason;
    Disconnect();
    throw EProtocolError("http", code == 0 ? std::string("no tunnel") : reason, static_cast<uint32_t>(code));
  }
  // What follows is the server's; nothing the proxy sent may pass for it.
  if (inbox_.Size() != 0) {
    Disconnect();
    throw EProtocolError("http", "no tunnel", static_cast<uint32_t>(code));
  }
  inbox_.Clear();
}

void TgHTTPS::FailTls(uint32_t code, const std::string& reason) {
  Log("err>" + reason, 2);
  Disconnect();
  RaiseSocketError(code);
}

void TgHTTPS::StartTls(const std::string& serverName) {
  if (!TlsLibrary()) FailTls(kChannelError, TlsLoadFailure());
  if (!context_) {
    context_.reset(Tls().SSL_CTX_new(Tls().TLS_client_method()));
    if (!context_) FailTls(kChannelError, OpenSslErrorText());
    Tls().SSL_CTX_ctrl(context_.get(), SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    Tls().SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
    // The system's store, or what SSL_CERT_FILE and SSL_CERT_DIR name.
    Tls().SSL_CTX_set_default_verify_paths(context_.get());
    // The socket sends what was accepted and offers the rest again.
    Tls().SSL_CTX_ctrl(context_.get(), SSL_CTRL_MODE, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER,
                       nullptr);
    Tls().ERR_clear_error();
  }
  auto transport = std::make_unique<TgTlsTransport>(context_.get(), Handle(), *this);
  SSL* ssl = transport->Ssl();
  if (ssl == nullptr) FailTls(kChannelError, OpenSslErrorText());
  if (IsIpLiteral(serverName)) {
    // An address is checked against the certificate's addresses, and is no
    // server name to send.
    Tls().X509_VERIFY_PARAM_set1_ip_asc(Tls().SSL_get0_param(ssl), serverName.c_str());
  } else {
    Tls().SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(serverName.c_str()));
    Tls().SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    Tls().SSL_set1_host(ssl, serverName.c_str());
  }
  TgTlsTransport& tls = *transport;
  SetTransport(std::move(transport));

  Log("rtn>TLS handshake with " + serverName, 4);
  const TDeadline deadline = DeadlineFromNow();
  for (;;) {
    const TTransfer t = tls.Handshake();
    if (t.State == TTransfer::Done) break;
    if (t.State == TTransfer::Failed) FailTls(t.Error, tls.FailureText());
    if (!WaitFor(t.State == TTransfer::WantWrite ? POLLOUT : POLLIN, deadline)) {
      TimedOut = true;
      FailTls(kWsaTimedOut, "TLS handshake timeout");
    }
  }
  Log(std::string("suc>") + Tls().SSL_get_version(ssl) + " " + Tls().SSL_CIPHER_get_name(Tls().SSL_get_current_cipher(ssl)) + " with " + serverName, 2);
}

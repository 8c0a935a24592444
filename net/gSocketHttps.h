// The HTTPS client: the HTTP client's requests, headers, cookies, body
// framing and redirections over TLS (1.2 or 1.3, OpenSSL) on the client's own
// socket. Everything but the transport is the HTTP client's; an "http" URL
// (a redirection may lead to one) goes over plain TCP as there.
//
// The server must prove who it is: its chain is verified against the trust
// store OpenSSL is set up with (SSL_CERT_FILE and SSL_CERT_DIR are honoured),
// the host name of the URL is sent (SNI) and checked against the
// certificate, an IP address against its IP entries. There is no way to turn
// this off. A failed check ends the connection before any request byte is
// sent, with the reason in the log.
//
// The handshake is bounded by Timeout like a connect, in the same
// one-second slices (OnWaiting can stop it); reads and writes then go
// through the socket's receive buffer, line reader and limits. With a proxy
// (the setting, or https_proxy in the environment) an "https" request goes
// through a CONNECT tunnel, and the proxy sees no more than the host and port.
#pragma once

#include <memory>
#include <string>

#include "net/gSocketHttp.h"

// OpenSSL's context, kept out of this header.
struct ssl_ctx_st;

class TgHTTPS : public TgHTTP {
 public:
  explicit TgHTTPS(int bufferSize = 65536);
  ~TgHTTPS() override;

  // Plain TCP to Host and Port; a request puts TLS on its connection itself.
  void Connect() override;
  // Nothing buffered and the body (or the stream) has ended.
  bool AtEndOfData() const { return IsAtEnd(); }

 protected:
  bool AcceptsProtocol(const std::string& protocol, bool viaProxy) const override;
  uint16_t DefaultPort(const std::string& protocol) const override;
  TRoute RouteFor(const TUrlInfo& url, const std::string& proxy) const override;
  void OpenRoute(const TRoute& route) override;

 private:
  struct TContextFree {
    void operator()(ssl_ctx_st* context) const;
  };

  void OpenTunnel(const TRoute& route);
  void StartTls(const std::string& serverName);
  [[noreturn]] void FailTls(uint32_t code, const std::string& reason);

  // Made at the first TLS connection, so that the trust store is read once
  // per client and from the environment of that moment.
  std::unique_ptr<ssl_ctx_st, TContextFree> context_;
};

// The HTTP client: one request per connection, request headers from a
// case-insensitive table, the response header block read line by line, the
// body framed by its Content-Length, by chunks, or by the server's close; the
// response headers and the cookies of the last response kept for the caller;
// redirections followed on request; a proxy from the setting or the
// environment.
//
// What a request may carry is checked before anything is sent: the method
// and the header names are tokens, no URL, header value or proxy setting
// holds a CR, LF or NUL, and control bytes and blanks of the target are
// percent-encoded. Redirections stop after ten, never lead to a protocol the
// client cannot speak, and drop Authorization and Cookie on the way to
// another origin. Passwords never reach the log.
//
// The transport is the socket's: the HTTPS client puts TLS on the same
// connection and keeps everything else.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/cookielib.h"
#include "net/gSocket.h"
#include "support/hashtable.h"

class TRequestHeader {
 public:
  TRequestHeader();
  TRequestHeader(const TRequestHeader&) = delete;
  TRequestHeader& operator=(const TRequestHeader&) = delete;

  // Header name to value; setting a name again replaces the entry, spelled
  // as it was written last.
  TStringHashTable Values;
  std::string UserName;
  std::string Password;

  // Only "Accept: */*" and "Connection: close".
  void Reset();
  void SetValue(const std::string& name, const std::string& value) { Values.AddString(name, value); }
  std::string GetValue(const std::string& name) const { return Values.GetString(name); }
  // "Authorization: Basic" of user ":" password; nothing when both are empty.
  void SetBasicAuth(const std::string& user, const std::string& password);
  // "name: value" for every entry with a value, in the table's order.
  std::vector<std::string> GetLines() const;
};

class TResponseHeader {
 public:
  TResponseHeader();
  TResponseHeader(const TResponseHeader&) = delete;
  TResponseHeader& operator=(const TResponseHeader&) = delete;

  TStringHashTable Values;  // lower-cased name to value; a name received twice keeps the later value
  TCookie Cookies;          // emptied once per operation, not per response
  std::string Version;      // the three characters after "HTTP/"

  // The headers and the version; the cookies stay.
  void Clear();
  std::string GetValue(const std::string& name) const { return Values.GetString(name); }
  bool HasValue(const std::string& name) const { return Values.Contains(name); }
  void SetValue(const std::string& name, const std::string& value) { Values.AddString(name, value); }
};

// What an operation is, for the request hooks.
enum THttpOperation : int { hoGet = 0, hoHead = 2, hoPost = 5 };

class TgHTTP : public TgSocket {
 public:
  static constexpr size_t kHeaderLimit = 65535;
  static constexpr int kMaxRedirections = 10;

  explicit TgHTTP(int bufferSize);
  ~TgHTTP() override;

  TRequestHeader RequestHeader;
  TResponseHeader ResponseHeader;
  std::string Version = "1.0";
  std::string ResponseHeaderText;  // the last header block, each line with CR LF
  std::string Location;            // absolute URL of the last response's Location or Content-Location
  std::string RequestUrl;
  int64_t ContentLength = -1;      // the body length the last response gave, else -1
  std::string ContentFileName;     // from Content-Disposition
  bool AutoRedirect = false;

  std::function<void(TgHTTP&, std::string& url, TRequestHeader& headers, std::string& proxy)> OnBeforeRequest;
  std::function<void(TgHTTP&)> OnAuthRequired;
  std::function<void(THttpOperation)> OnRequestFailed;
  // stop is true on entry; clearing it follows the location.
  std::function<void(TgHTTP&, bool& stop, const std::string& location)> OnRedirect;
  std::function<void(THttpOperation)> OnRequestDone;
  std::function<void(TgHTTP&, const std::string& url, TResponseHeader& headers, int32_t& code,
                     std::string& location, const std::string& reason, const std::string& proxy)>
      OnHeadersRead;

  // Each connects, sends one request, reads the response, follows
  // redirections as AutoRedirect and OnRedirect decide, and disconnects,
  // also when it raises.
  std::string Get(const std::string& url);
  void GetFile(const std::string& url, const std::string& fileName);
  void Head(const std::string& url);
  std::string Post(const std::string& url, const std::string& body);

  // The low-level mode: the request leaves the connection open; ReadResponse
  // reads the status and the headers; Read, ReadLine and CaptureToFile then
  // take the body as its framing gives it; Disconnect ends.
  void SendRequest(const std::string& method, const std::string& url, const std::string& body);
  // Raises EProtocolError for a status of 400 or more, after every response
  // field is set.
  void ReadResponse();

  void Disconnect() override;

 protected:
  // Where a request goes and the target its request line names.
  struct TRoute {
    std::string Host;
    uint16_t Port = 80;
    std::string Target;
    std::string ProxyAuthorization;  // the header value, when the proxy setting holds a user
    bool ViaProxy = false;           // the target is the absolute URL, for the proxy to fetch
    // "host:port" that a CONNECT asks the proxy to open first; the request
    // then goes through that tunnel as to the host itself, and only the
    // CONNECT carries ProxyAuthorization.
    std::string Tunnel;
    // The host a TLS route must prove to be; empty for plain TCP.
    std::string SecureHost;
  };
  virtual bool AcceptsProtocol(const std::string& protocol, bool viaProxy) const;
  virtual uint16_t DefaultPort(const std::string& protocol) const;
  virtual TRoute RouteFor(const TUrlInfo& url, const std::string& proxy) const;
  // Connects to the route's host and port; the HTTPS client adds the tunnel
  // and TLS here.
  virtual void OpenRoute(const TRoute& route);

  size_t ReceiveMore(TDeadline deadline) override;

 private:
  enum class TBodyFraming : uint8_t { Raw, Empty, Length, Chunked };
  enum class TChunkPhase : uint8_t { Size, Data, DataEnd, Trailer, Done };

  std::string Run(THttpOperation operation, const std::string& url, const std::string& body,
                  const std::string* fileName);
  bool Follows(THttpOperation operation, const std::string& currentUrl);
  void SendRequestHop(const std::string& method, const std::string& url, const std::string& body);
  void CheckRequest(const std::string& method, const std::string& url, const std::string& proxy) const;
  void ReadHeaderBlock();
  void ParseHeaderLine(const std::string& line);
  void DeriveResponseFields();
  void StartBody();
  size_t ReceiveChunked(TDeadline deadline);
  std::string RawLine(TDeadline deadline);
  [[noreturn]] void RaiseIncompleteBody() const;

  std::string method_;
  bool defaultedContentType_ = false;  // the form type was put in for the last body
  TBodyFraming framing_ = TBodyFraming::Raw;
  int64_t bodyLeft_ = 0;
  TChunkPhase chunkPhase_ = TChunkPhase::Size;
  TReceiveBuffer raw_;  // the bytes of a chunked body before decoding
};

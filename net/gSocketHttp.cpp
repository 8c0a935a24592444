/*
 * Carries out HTTP operations as a chain of hops, each with its own connection, request, header
 * block and body. Run drives the chain through SendRequestHop and then ReadResponse, in that
 * order, because the reply is interpreted with the RequestUrl and method_ that the sending step
 * stores. ReadResponse ends by choosing framing_; body reads then come through the ReceiveMore
 * override, which puts decoded bytes into inbox_ and sets atEnd_ at the end of a framed body.
 * bodyLeft_, chunkPhase_ and raw_ keep the decoding position between those calls. Disconnect
 * restores raw framing for the next connection.
 */
#include "net/gSocketHttp.h"

#include <algorithm>

#include "platform/codepage.h"
#include "support/base64.h"
#include "support/urlescape.h"

namespace {

namespace say {
constexpr std::string_view kSending = "rtn>サーバへリクエスト送信";
constexpr std::string_view kReceiving = "rtn>サーバからのレスポンス";
// Has no "rtn>" prefix because it is appended to "nfo>" and the logged URL.
constexpr std::string_view kRedirecting = "にredirectします";
}  // namespace say

// The log texts of the operations: start, failure, success.
struct TOperationTexts {
  THttpOperation operation;
  // Run starts with this method; a 303 reply can replace it for the later hops.
  std::string_view method;
  std::string_view start;
  std::string_view failed;
  std::string_view done;
};

constexpr TOperationTexts kOperations[] = {
    {hoGet, "GET", "をgetします", "のget異常終了", "のget正常終了"},
    {hoHead, "HEAD", "をheadします", "のhead異常終了", "のhead正常終了"},
    {hoPost, "POST", "をpostします", "のpost異常終了", "のpost正常終了"},
};

const TOperationTexts& TextsOf(THttpOperation operation) {
  for (const TOperationTexts& t : kOperations) {
    if (t.operation == operation) return t;
  }
  // A value missing from the table gets the GET entry, so the returned reference is valid for any
  // argument.
  return kOperations[0];
}

// Request headers whose values are secrets: logged by name only.
bool IsSecretHeader(std::string_view name) {
  // The table keeps the caller's spelling of a name, so "COOKIE" and "Cookie" have to compare
  // alike here.
  const std::string lower = platform::AnsiLowerCase(name);
  return lower == "authorization" || lower == "proxy-authorization" || lower == "cookie";
}

// True for a non-empty run of ASCII letters, digits and the listed punctuation. "X-Id" passes; "X
// Id" and "X:Id" do not, as a blank or colon would move the boundaries of the request line or
// header.
bool IsToken(std::string_view text) {
  static constexpr std::string_view kPunctuation = "!#$%&'*+-.^_`|~";
  if (text.empty()) return false;
  for (char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum && kPunctuation.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// The explicit length 3 keeps the NUL in the search set; built from the pointer alone, the view
// would stop before it.
bool BreaksALine(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// Control bytes, blanks and DEL would end or split the request line.
bool SplitsTheRequestLine(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// "/a b" becomes "/a%20b". The predicate does not select "%", so it does not ask for an escape
// already in the URL to be encoded again.
std::string EscapeTarget(std::string_view target) { return PercentEscape(target, SplitsTheRequestLine); }

// The URL as the log shows it: a password as "***".
std::string LoggedUrl(const std::string& url) {
  TUrlInfo info = SplitUrl(url);
  // Without a password the URL is returned exactly as given, not rebuilt from its parts.
  if (info.Password.empty()) return url;
  info.Password = "***";
  return BuildUrl(info);
}

// Digits only, 64-bit; false for anything else (a negative length included).
bool ReadLength(std::string_view text, int64_t& length) {
  const std::string trimmed = TrimText(text);
  // Eighteen digits are at most 999999999999999999, which fits int64_t, so the loop below cannot
  // overflow. After a false result length may hold a partial number: "12x" leaves 12.
  if (trimmed.empty() || trimmed.size() > 18) return false;
  length = 0;
  for (char c : trimmed) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + (c - '0');
  }
  return true;
}

// Anything but one to nine digits becomes 999, which ReadResponse treats as a failure because it
// is over 400. Nine digits still fit int32_t.
int32_t StatusNumber(std::string_view text) {
  const std::string trimmed = TrimText(text);
  if (trimmed.empty() || trimmed.size() > 9) return 999;
  int32_t code = 0;
  for (char c : trimmed) {
    if (c < '0' || c > '9') return 999;
    code = code * 10 + (c - '0');
  }
  return code;
}

// substr throws when the offset lies past the end; this returns an empty view instead, so a bare
// "HTTP" gives an empty version.
std::string_view FromOffset(std::string_view text, size_t offset, size_t count = std::string_view::npos) {
  return offset < text.size() ? text.substr(offset, count) : std::string_view();
}

}  // namespace

// --- Request and response headers -------------------------------------------

TRequestHeader::TRequestHeader() : Values(89, true) { Reset(); }

// Drops every other header, Authorization included; the UserName and Password members keep their
// values.
void TRequestHeader::Reset() {
  Values.Clear();
  Values.AddString("Accept", "*/*");
  Values.AddString("Connection", "close");
}

void TRequestHeader::SetBasicAuth(const std::string& user, const std::string& password) {
  // A user without a password, or the reverse, is still sent with the colon between them. User "a"
  // and password "b" encode "a:b" to "YTpi".
  if (user.empty() && password.empty()) return;
  Values.AddString("Authorization", "Basic " + Base64Encode(user + ":" + password));
  UserName = user;
  Password = password;
}

std::vector<std::string> TRequestHeader::GetLines() const {
  std::vector<std::string> lines;
  for (const std::string& name : Values.KeyList()) {
    const std::string value = Values.GetString(name);
    // Setting a header to an empty value therefore leaves it out of the request.
    if (!value.empty()) lines.push_back(name + ": " + value);
  }
  return lines;
}

TResponseHeader::TResponseHeader() : Values(89, true) {}

void TResponseHeader::Clear() {
  Values.Clear();
  Version.clear();
}

// --- The client --------------------------------------------------------------

TgHTTP::TgHTTP(int bufferSize) : TgSocket(bufferSize) { Port = 80; }

TgHTTP::~TgHTTP() = default;

bool TgHTTP::AcceptsProtocol(const std::string& protocol, bool viaProxy) const {
  // A proxy fetches what it can; without one, only what this client speaks.
  return viaProxy || protocol.empty() || protocol == "http";
}

uint16_t TgHTTP::DefaultPort(const std::string& /*protocol*/) const { return 80; }

TgHTTP::TRoute TgHTTP::RouteFor(const TUrlInfo& url, const std::string& proxy) const {
  TRoute route;
  if (proxy.empty()) {
    route.Host = url.HostName;
    route.Port = url.Port.empty() ? DefaultPort(url.Protocol) : static_cast<uint16_t>(std::stoi(url.Port));
    route.Target = EscapeTarget(url.Path);
    return route;
  }
  route.ViaProxy = true;
  route.Target = (url.Protocol.empty() ? std::string("http") : url.Protocol) + "://" + UrlHost(url.HostName) +
                 (url.Port.empty() ? "" : ":" + url.Port) + EscapeTarget(url.Path);
  const TProxySetting setting = SplitProxy(proxy, route.Target);
  // The proxy itself is addressed in plain HTTP only; a setting that names no protocol counts as
  // HTTP.
  if (!setting.Protocol.empty() && setting.Protocol != "http") {
    throw EProtocolError("http", "unsupported proxy protocol " + setting.Protocol, 0);
  }
  route.Host = setting.Host;
  route.Port = setting.Port.empty() ? 8080 : static_cast<uint16_t>(std::stoi(setting.Port));
  if (!setting.UserName.empty() || !setting.Password.empty()) {
    // The user and password are percent-decoded first, so that "a%40b" in the setting is sent as
    // "a@b".
    route.ProxyAuthorization =
        "Basic " + Base64Encode(UrlUnescape(setting.UserName, false) + ":" + UrlUnescape(setting.Password, false));
  }
  return route;
}

// The peer is handed to Connect through Host and Port, so after a proxied request these name the
// proxy and not the URL's host.
void TgHTTP::OpenRoute(const TRoute& route) {
  Host = route.Host;
  Port = route.Port;
  Connect();
}

// Runs after OnBeforeRequest, which may have changed the URL, headers or proxy, and before
// OpenRoute, so a refused request opens no connection.
void TgHTTP::CheckRequest(const std::string& method, const std::string& url, const std::string& proxy) const {
  if (!IsToken(method)) throw EProtocolError("http", "invalid method", 0);
  if (BreaksALine(url)) throw EProtocolError("http", "invalid URL", 0);
  if (BreaksALine(proxy)) throw EProtocolError("http", "invalid proxy setting", 0);
  // The version is copied into the request line as it stands, so only digits and dots pass.
  if (Version.empty() || Version.find_first_not_of("0123456789.") != std::string::npos) {
    throw EProtocolError("http", "invalid version", 0);
  }
  for (const std::string& name : RequestHeader.Values.KeyList()) {
    // A line break inside a value would start a header line of its own.
    if (!IsToken(name) || BreaksALine(RequestHeader.Values.GetString(name))) {
      throw EProtocolError("http", "invalid header " + name, 0);
    }
  }
}

void TgHTTP::SendRequest(const std::string& method, const std::string& url, const std::string& body) {
  // Cleared here and not in the hop, so that cookies set by a redirecting response survive to the
  // end of the operation. Run does the same for itself.
  ResponseHeader.Cookies.Clear();
  SendRequestHop(method, url, body);
}

void TgHTTP::SendRequestHop(const std::string& method, const std::string& url, const std::string& body) {
  RequestUrl = url;
  // StartBody needs the method later: a reply to HEAD has no body, whatever its headers say.
  method_ = method.empty() ? "GET" : method;
  Canceled = false;
  TimedOut = false;

  TUrlInfo info = SplitUrl(RequestUrl);
  // Set anew for each hop, since RequestHeader outlives the request and would otherwise still name
  // the previous host.
  RequestHeader.SetValue("Host", HostWithPort(RequestUrl));
  // A user or password in the URL replaces an Authorization entry; without them an existing entry
  // stays.
  if (!info.UserName.empty() || !info.Password.empty()) {
    RequestHeader.SetBasicAuth(UrlUnescape(info.UserName, false), UrlUnescape(info.Password, false));
  }
  // The framing of the body is this client's business; its type is the
  // caller's, with forms as the default.
  if (body.empty()) {
    // The table persists between hops and requests. After a 303 turns a post into a get, the old
    // length would announce a body that is not sent.
    RequestHeader.Values.Delete("Content-Length");
    // Only a type put in by this client is removed; one set by the caller stays.
    if (defaultedContentType_) RequestHeader.Values.Delete("Content-Type");
    defaultedContentType_ = false;
  } else {
    // On a second post the earlier default is found here and kept, and the flag stays set, so a
    // later request without a body still removes it.
    if (RequestHeader.GetValue("Content-Type").empty()) {
      RequestHeader.SetValue("Content-Type", "application/x-www-form-urlencoded");
      defaultedContentType_ = true;
    }
    RequestHeader.SetValue("Content-Length", std::to_string(body.size()));
  }

  // A local copy, so OnBeforeRequest can choose another proxy for this hop without changing the
  // Proxy setting. The environment is consulted only when that setting is empty.
  std::string proxy = Proxy;
  if (proxy.empty()) {
    const std::string port = info.Port.empty() ? std::to_string(DefaultPort(info.Protocol)) : info.Port;
    proxy = EnvironmentProxyFor(info.Protocol, info.HostName, port);
  }
  if (OnBeforeRequest) {
    OnBeforeRequest(*this, RequestUrl, RequestHeader, proxy);
    // The handler may have changed the URL, and the route must follow the new one.
    info = SplitUrl(RequestUrl);
  }
  CheckRequest(method_, RequestUrl, proxy);
  const TRoute route = RouteFor(info, proxy);
  // Decided after routing, because a proxy widens what is accepted, but before connecting. Each
  // redirected hop passes through here too.
  if (!AcceptsProtocol(info.Protocol, route.ViaProxy)) {
    throw EProtocolError("http", "unsupported protocol " + info.Protocol, 0);
  }
  OpenRoute(route);

  Log(LogText(say::kSending), 2);
  std::vector<std::string> lines = RequestHeader.GetLines();
  lines.insert(lines.begin(), method_ + " " + route.Target + " HTTP/" + Version);
  if (!route.ProxyAuthorization.empty() && route.Tunnel.empty()) {
    lines.push_back("Proxy-Authorization: " + route.ProxyAuthorization);
  }
  std::string head;
  for (const std::string& line : lines) head += line + "\r\n";
  head += "\r\n";
  Write(head);
  // The head has already gone out through Write. The request line is cut at its first colon as
  // well, but "GET http" is no secret name, so it is passed on whole.
  for (const std::string& line : lines) {
    const std::string name = line.substr(0, line.find(':'));
    SendCommand(IsSecretHeader(name) ? name : line, true);
  }
  if (!body.empty()) Write(body);
}

// "HTTP/1.1 404 Not Found" gives ReplyCode 404, ReplyText "Not Found" and version "1.1". A status
// line without a reason leaves ReplyText empty, and one without a blank gives code 999.
void TgHTTP::ParseHeaderLine(const std::string& line) {
  if (line.compare(0, 4, "HTTP") == 0) {
    const size_t blank = line.find(' ');
    const std::string_view rest = blank == std::string::npos ? std::string_view() : std::string_view(line).substr(blank + 1);
    const size_t next = rest.find(' ');
    ReplyCode = StatusNumber(rest.substr(0, next));
    ReplyText = next == std::string_view::npos ? std::string() : std::string(rest.substr(next + 1));
    ResponseHeader.Version = std::string(FromOffset(line, 5, 3));
    return;
  }
  const size_t colon = line.find(':');
  // Lines without a colon are skipped, which includes the empty line that ends the block.
  if (colon == std::string::npos) return;
  const std::string name = platform::AnsiLowerCase(TrimText(std::string_view(line).substr(0, colon)));
  const std::string value = TrimText(std::string_view(line).substr(colon + 1));
  if (name == "set-cookie") {
    // Each Set-Cookie line goes to the cookie store at once; the header table would keep only the
    // last of them.
    ResponseHeader.Cookies.Parse(RequestUrl, value);
  } else {
    ResponseHeader.SetValue(name, value);
  }
}

void TgHTTP::ReadHeaderBlock() {
  // The whole block must come within the time limit and 64 KB.
  const TDeadline deadline = DeadlineFromNow();
  for (;;) {
    // The min keeps the unsigned subtraction from wrapping.
    const size_t room = kHeaderLimit - std::min(kHeaderLimit, ResponseHeaderText.size());
    std::string line = ReadLineWithin(deadline, room);
    // The 2 counts the CR LF added below. With 65530 bytes held, a line of 3 still fits, while one
    // of 4 makes 65536 and is refused.
    if (ResponseHeaderText.size() + line.size() + 2 > kHeaderLimit) RaiseTooLong("header block too long");
    if (!line.empty()) Log("res>" + line, 2);
    ResponseHeaderText += line + "\r\n";
    // Updated for each line, so a block that breaks off still leaves what had arrived.
    LastReply = ResponseHeaderText;
    ParseHeaderLine(line);
    // A connection that closes without the empty line also ends the block.
    if (line.empty() || IsAtEnd()) break;
  }
}

void TgHTTP::DeriveResponseFields() {
  // Content-Location is taken first so that a Location header, when both are present, overwrites
  // it.
  if (ResponseHeader.HasValue("content-location")) {
    Location = ResolveRelativeUrl(RequestUrl, ResponseHeader.GetValue("content-location"));
  }
  if (ResponseHeader.HasValue("location")) {
    Location = ResolveRelativeUrl(RequestUrl, ResponseHeader.GetValue("location"));
  }
  int64_t length = 0;
  if (ReadLength(ResponseHeader.GetValue("content-length"), length)) ContentLength = length;
  // Used only when no usable Content-Length was found. "bytes 200-999/1000" gives first 200 and
  // total 1000, so ContentLength becomes 800. A total of "*" is not a number and leaves -1.
  if (ResponseHeader.HasValue("content-range") && ContentLength == -1) {
    // "bytes first-last/total"
    const std::string range = std::string(FromOffset(ResponseHeader.GetValue("content-range"), 6));
    int64_t first = 0;
    int64_t total = 0;
    const size_t dash = range.find('-');
    const size_t slash = range.find('/');
    if (!ReadLength(range.substr(0, dash), first)) first = 0;
    if (slash == std::string::npos || !ReadLength(range.substr(slash + 1), total)) total = 0;
    if (total != 0) ContentLength = total - first;
  }
  if (ResponseHeader.HasValue("content-disposition")) {
    const std::string disposition = ResponseHeader.GetValue("content-disposition");
    std::string_view rest = disposition;
    while (!rest.empty()) {
      const size_t end = rest.find(';');
      const std::string piece = TrimText(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      // A piece such as "attachment" has no "=" and is passed over. Only the first "=" separates,
      // so a file name may contain others; if "filename" appears twice, the later one stays.
      const size_t eq = piece.find('=');
      if (eq != std::string::npos && platform::AnsiLowerCase(TrimText(piece.substr(0, eq))) == "filename") {
        ContentFileName = Dequote(TrimText(piece.substr(eq + 1)), '"');
      }
    }
  }
}

// Must follow the header block directly, because inbox_ may already hold the start of the body.
// Replies that cannot have a body are tested first, as their headers may still give a length;
// chunked comes before Content-Length because it overrides it in HTTP.
void TgHTTP::StartBody() {
  raw_.Clear();
  chunkPhase_ = TChunkPhase::Size;
  bodyLeft_ = 0;
  int64_t length = 0;
  // Read from the header again because ContentLength may have come from Content-Range, which does
  // not frame the body.
  const bool hasLength = ReadLength(ResponseHeader.GetValue("content-length"), length);
  const std::string encoding = platform::AnsiLowerCase(ResponseHeader.GetValue("transfer-encoding"));
  if (method_ == "HEAD" || (ReplyCode >= 100 && ReplyCode < 200) || ReplyCode == 204 || ReplyCode == 304) {
    framing_ = TBodyFraming::Empty;
    inbox_.Clear();
    atEnd_ = true;
  } else if (encoding.find("chunked") != std::string::npos) {
    framing_ = TBodyFraming::Chunked;
    // raw_ was emptied above, so after the swap inbox_ is empty and from here on receives decoded
    // bytes only.
    std::swap(inbox_, raw_);  // what came after the header block is raw chunk data
  } else if (hasLength) {
    framing_ = TBodyFraming::Length;
    // Bytes past the stated length are dropped. With length 100 and 30 bytes buffered, 70 are left
    // to read; with length 20, the buffer is cut to 20 and the body is complete at once.
    inbox_.Truncate(static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(inbox_.Size()))));
    bodyLeft_ = length - static_cast<int64_t>(inbox_.Size());
    // Room for the body at once (pages are only touched as it comes), but
    // not more than a peer's word is worth.
    inbox_.Reserve(static_cast<size_t>(std::min<int64_t>(length, int64_t{1} << 30)));
    if (bodyLeft_ == 0) atEnd_ = true;
  } else {
    framing_ = TBodyFraming::Raw;
  }
}

void TgHTTP::ReadResponse() {
  Log(LogText(say::kReceiving), 2);
  ResponseHeader.Clear();
  Location.clear();
  ResponseHeaderText.clear();
  ContentFileName.clear();
  ReplyCode = 0;
  ReplyText.clear();
  ContentLength = -1;
  // The header block must be received straight from the socket, not through the framing of an
  // earlier body.
  framing_ = TBodyFraming::Raw;

  ReadHeaderBlock();
  // Called before the fields are derived and the framing is chosen, so changes the handler makes
  // to the headers or the code take effect in both.
  if (OnHeadersRead) OnHeadersRead(*this, RequestUrl, ResponseHeader, ReplyCode, Location, ReplyText, Proxy);
  DeriveResponseFields();
  StartBody();
  if (ReplyCode == 401 && OnAuthRequired) OnAuthRequired(*this);
  // The framing is already set, so in the low-level mode the body of an error reply can still be
  // read after catching this.
  if (ReplyCode >= 400) throw EProtocolError("http", ReplyText, static_cast<uint32_t>(ReplyCode));
}

// --- The body ------------------------------------------------------------------

void TgHTTP::RaiseIncompleteBody() const {
  throw EProtocolError("http", "incomplete body", static_cast<uint32_t>(ReplyCode));
}

// Returns how many bytes were added to inbox_. With Empty, Length and Chunked framing, 0 comes
// only together with atEnd_; an early close raises instead of passing for a short body.
size_t TgHTTP::ReceiveMore(TDeadline deadline) {
  switch (framing_) {
    case TBodyFraming::Raw:
      return TgSocket::ReceiveMore(deadline);
    case TBodyFraming::Empty:
      atEnd_ = true;
      return 0;
    case TBodyFraming::Length: {
      if (bodyLeft_ == 0) {
        atEnd_ = true;
        return 0;
      }
      // Asks for no more than the body still lacks: with 70 bytes left and a larger BufferSize, it
      // requests 70.
      const size_t n = FillBuffer(inbox_, static_cast<size_t>(std::min<int64_t>(bodyLeft_, BufferSize)), deadline);
      if (n == 0) RaiseIncompleteBody();
      bodyLeft_ -= static_cast<int64_t>(n);
      if (bodyLeft_ == 0) atEnd_ = true;
      return n;
    }
    case TBodyFraming::Chunked:
      return ReceiveChunked(deadline);
  }
  return 0;
}

// Fills raw_ until it holds a whole line. The size limit stops a line that never ends from growing
// the buffer without bound.
std::string TgHTTP::RawLine(TDeadline deadline) {
  std::string line;
  while (!raw_.TakeLine(line)) {
    if (raw_.Size() > kHeaderLimit) throw EProtocolError("http", "bad chunk", static_cast<uint32_t>(ReplyCode));
    if (FillBuffer(raw_, static_cast<size_t>(BufferSize), deadline) == 0) RaiseIncompleteBody();
  }
  return line;
}

// For "5", "hello", "0" and an empty line, the phases are Size, Data, DataEnd, Size, Trailer,
// Done. The call returns as soon as data is decoded, and the next one resumes from chunkPhase_:
// here the first call can return 5 and a later one 0.
size_t TgHTTP::ReceiveChunked(TDeadline deadline) {
  for (;;) {
    switch (chunkPhase_) {
      case TChunkPhase::Size: {
        const std::string line = RawLine(deadline);
        // A chunk extension after ";" is ignored: "1A;x=y" is a chunk of 26 bytes.
        const std::string size = TrimText(std::string_view(line).substr(0, line.find(';')));
        // The digits are checked because stoll would also accept a sign, a "0x" prefix or trailing
        // text. Fifteen hex digits stay below 2^60, so the conversion cannot overflow.
        if (size.empty() || size.size() > 15 || size.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
          throw EProtocolError("http", "bad chunk", static_cast<uint32_t>(ReplyCode));
        }
        bodyLeft_ = std::stoll(size, nullptr, 16);
        chunkPhase_ = bodyLeft_ == 0 ? TChunkPhase::Trailer : TChunkPhase::Data;
        break;
      }
      case TChunkPhase::Data: {
        if (raw_.Size() == 0 && FillBuffer(raw_, static_cast<size_t>(BufferSize), deadline) == 0) {
          RaiseIncompleteBody();
        }
        // raw_ may already hold the line end and the next chunk's size, so no more than the rest
        // of this chunk is taken.
        const std::string part = raw_.Take(static_cast<size_t>(std::min<int64_t>(bodyLeft_, static_cast<int64_t>(raw_.Size()))));
        bodyLeft_ -= static_cast<int64_t>(part.size());
        if (bodyLeft_ == 0) chunkPhase_ = TChunkPhase::DataEnd;
        const size_t before = inbox_.Size();
        inbox_.Append(part.data(), part.size());
        // If nothing was added the loop goes on, since returning 0 would look like the end of the
        // body.
        if (inbox_.Size() > before) return inbox_.Size() - before;
        break;
      }
      case TChunkPhase::DataEnd:
        // Chunk data must be followed by an empty line; anything else means the stated size did
        // not match the data.
        if (!RawLine(deadline).empty()) throw EProtocolError("http", "bad chunk", static_cast<uint32_t>(ReplyCode));
        chunkPhase_ = TChunkPhase::Size;
        break;
      case TChunkPhase::Trailer:
        // Trailer fields are read and dropped, not added to ResponseHeader.
        if (RawLine(deadline).empty()) chunkPhase_ = TChunkPhase::Done;
        break;
      case TChunkPhase::Done:
        atEnd_ = true;
        return 0;
    }
  }
}

void TgHTTP::Disconnect() {
  TgSocket::Disconnect();
  framing_ = TBodyFraming::Raw;
  // Undecoded bytes of a half-read body must not be taken for part of the next response.
  raw_.Clear();
}

// --- Operations ------------------------------------------------------------------

namespace {

// Protocol, host and port with the defaults filled in.
std::string OriginOf(const std::string& url) {
  const TUrlInfo info = SplitUrl(url);
  const std::string protocol = info.Protocol.empty() ? "http" : info.Protocol;
  std::string port = info.Port;
  if (port.empty()) port = protocol == "https" ? "443" : "80";
  return protocol + "://" + info.HostName + ":" + port;
}

std::string WithoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

}  // namespace

// Decides whether Run makes another hop to Location. For a get or head, any status below 400 with
// a Location counts, not just the redirect codes; higher ones have already raised in ReadResponse.
bool TgHTTP::Follows(THttpOperation operation, const std::string& currentUrl) {
  if (Location.empty()) return false;
  const bool redirectStatus = ReplyCode == 301 || ReplyCode == 302 || ReplyCode == 303 || ReplyCode == 307 ||
                              ReplyCode == 308;
  // A post goes again only where a redirection sends it.
  if (operation == hoPost && (!redirectStatus || !ResponseHeader.HasValue("location"))) return false;
  // A Content-Location that names the page itself is no reason to fetch it again.
  if (!ResponseHeader.HasValue("location") && WithoutFragment(Location) == WithoutFragment(currentUrl)) return false;
  // A head is never followed automatically; it needs OnRedirect to agree.
  if (AutoRedirect && operation != hoHead) return true;
  // Without a handler this stays true and the chain ends here.
  bool stop = true;
  if (OnRedirect) OnRedirect(*this, stop, Location);
  return !stop;
}

// With a fileName the body goes to that file and the result is empty; otherwise it is returned,
// except for a head, which reads none.
std::string TgHTTP::Run(THttpOperation operation, const std::string& url, const std::string& body,
                        const std::string* fileName) {
  const TOperationTexts& texts = TextsOf(operation);
  std::string current = url;
  std::string method(texts.method);
  std::string sent = body;
  std::string result;
  Log("nfo>" + LoggedUrl(current) + LogText(texts.start), 1);
  ResponseHeader.Cookies.Clear();
  try {
    for (int hops = 0;; ++hops) {
      SendRequestHop(method, current, sent);
      ReadResponse();
      if (!Follows(operation, current)) break;
      // The first request has hops 0, so ten redirections make eleven requests, and a further
      // redirection in the last reply raises.
      if (hops == kMaxRedirections) throw EProtocolError("http", "too many redirections", static_cast<uint32_t>(ReplyCode));
      // Other statuses repeat the method and body unchanged. operation keeps its value, so Follows
      // and the handlers still see a post.
      if (ReplyCode == 303) {
        method = "GET";
        sent.clear();
      }
      const std::string next = Location;
      if (OriginOf(next) != OriginOf(current)) {
        // Removed from RequestHeader itself, so they stay away on later hops and requests until
        // set again.
        RequestHeader.Values.Delete("Authorization");
        RequestHeader.Values.Delete("Cookie");
      }
      current = next;
      Log("nfo>" + LoggedUrl(current) + LogText(say::kRedirecting), 1);
      // The redirecting reply's body is left unread; the next hop opens its own connection.
      Disconnect();
    }
    if (fileName != nullptr) {
      CaptureToFile(*fileName);
    } else if (operation != hoHead) {
      result = Read(-1);
    }
    Disconnect();
  } catch (...) {
    // Disconnects before calling the handler, so OnRequestFailed runs with the connection closed.
    // current names the hop that failed, and the original exception is passed on.
    Disconnect();
    Log("nfo>" + LoggedUrl(current) + LogText(texts.failed), 1);
    if (OnRequestFailed) OnRequestFailed(operation);
    throw;
  }
  // Outside the try block, so an exception from this handler is not also reported as a failed
  // request.
  if (OnRequestDone) OnRequestDone(operation);
  Log("nfo>" + LoggedUrl(current) + LogText(texts.done), 1);
  return result;
}

std::string TgHTTP::Get(const std::string& url) { return Run(hoGet, url, "", nullptr); }

void TgHTTP::GetFile(const std::string& url, const std::string& fileName) { Run(hoGet, url, "", &fileName); }

void TgHTTP::Head(const std::string& url) { Run(hoHead, url, "", nullptr); }

std::string TgHTTP::Post(const std::string& url, const std::string& body) { return Run(hoPost, url, body, nullptr); }

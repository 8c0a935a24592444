// Free functions shared by the network classes and the script objects that
// show their data: URLs taken apart, put together and resolved against a base;
// the proxy setting; the HTTP date forms; the Windows Sockets error numbers
// and names that scripts see, with the one table that maps the system's error
// numbers onto them; host lookup and address texts; and small text and file
// helpers of the mail and HTML code.
//
// URLs follow RFC 3986 where the simpler historical rules would send a
// request somewhere else than the text says: the authority ends at the first
// "/", "?" or "#", the user part at the last "@", a scheme is a scheme only
// when it is one, and an IPv6 host is written in brackets.
//
// Nothing here keeps state and nothing raises.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// --- URLs ------------------------------------------------------------------

// A URL in parts. The record is copied by value.
struct TUrlInfo {
  std::string Url;       // the text handed to SplitUrl, unchanged
  std::string Protocol;  // the scheme before "://", lower-cased; empty without one
  std::string UserName;  // the user part up to its first ":"
  std::string Password;  // the user part after its first ":"
  std::string HostName;  // lower-cased, an IPv6 address without its brackets
  std::string Port;      // the digits after the host's ":"; empty when absent or not a port
  std::string Path;      // from the first "/" after the authority, query included; at least "/"
  std::string Directory; // the path without query, up to and including its last "/"
  std::string FileName;  // the path without query, after its last "/"
  std::string Query;     // from the first "?" of the path on, the "?" included; empty for ftp
  std::string Fragment;  // from the "#" on, the "#" included; never part of Path
};

TUrlInfo SplitUrl(std::string_view text);
// Protocol "://" authority Path Fragment; the authority holds the user part
// when there is a user name, and the port unless it is the protocol's own
// (80 for http, 21 for ftp, 443 for https). Without a protocol the text starts
// with the authority. Directory, FileName and Query are not read.
std::string BuildUrl(const TUrlInfo& info);
// The host, in brackets when it is an IPv6 address, with ":" and the port
// when the URL gives one (the HTTP Host header: an explicit 80 stays).
std::string HostWithPort(std::string_view url);
// The host as a URL writes it: an IPv6 address in brackets.
std::string UrlHost(std::string_view hostName);
// The reference made absolute against the base (RFC 3986 section 5.2). A base
// without a scheme stands for a URL whose authority starts the text.
std::string ResolveRelativeUrl(std::string_view base, std::string_view reference);

// Where a proxy setting sends a request: "host", "host:port" or a URL such as
// "http://user:password@host:3128/", optionally followed by "+" and a chain of
// relay hosts that are put in front of the request target.
struct TProxySetting {
  std::string Protocol;  // empty or the setting's scheme
  std::string Host;
  std::string Port;      // empty when the setting gives none
  std::string UserName;
  std::string Password;
};
TProxySetting SplitProxy(std::string_view setting, std::string& requestTarget);

// The proxy the environment names for a request of the protocol to the host
// and port: https_proxy (or HTTPS_PROXY) for "https", http_proxy for any
// other, unless no_proxy (or NO_PROXY) lists the host ("*" for all, "name"
// or ".name" for the name and every name below it, an optional ":port").
// Empty when there is none.
std::string EnvironmentProxyFor(std::string_view protocol, std::string_view host, std::string_view port);

// --- HTTP dates ------------------------------------------------------------

// Reads the date forms of HTTP and of cookies (RFC 1123, RFC 850, asctime,
// the cookie form with hyphens) by the cookie-date rules of RFC 6265 section
// 5.1.1: a two-digit year is 1970 to 2069. The text is UTC; the result is
// local time. False when the text names no date.
bool TryParseHttpDate(std::string_view text, double& localDateTime);
// The same, with the present local date-time when the text names no date.
double ParseHttpDate(std::string_view text);
// "Sun, 06 Nov 1994 08:49:37 GMT" of a UTC date-time (nothing is converted);
// the present date-time when the value cannot be taken apart.
std::string FormatHttpDate(double dateTime);
// The local date-time of a UTC one, with the offset in force now (as the Date
// object converts); milliseconds are dropped.
double UtcToLocal(double utcDateTime);

// --- Socket errors and addresses ----------------------------------------

// The Windows Sockets name of a code ("WSAECONNREFUSED" for 10061); "UNKNOWN
// ERROR" for any other code.
std::string SocketErrorName(uint32_t code);
// The Windows Sockets code of a system error number (ECONNREFUSED gives
// 10061), and of a getaddrinfo result (EAI_NONAME gives 11001). Numbers
// without a counterpart give 0.
uint32_t SocketErrorCode(int systemError);
uint32_t HostLookupErrorCode(int addrInfoError);

// One socket address of any family.
struct TSocketAddress {
  sockaddr_storage Storage{};
  socklen_t Length = 0;

  int Family() const { return Storage.ss_family; }
  uint16_t Port() const;
  const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&Storage); }
  sockaddr* Address() { return reinterpret_cast<sockaddr*>(&Storage); }
};

// Every stream address of the host (a name, a dotted IPv4 address or an IPv6
// address) with the port, in the order the resolver gives them. Empty on
// failure, with the Windows Sockets code of the failure in lookupError.
std::vector<TSocketAddress> ResolveHost(std::string_view host, uint16_t port, uint32_t& lookupError);
// "127.0.0.1" or "::1"; empty for an address of no internet family.
std::string AddressToText(const TSocketAddress& address);
// The local address of a socket; empty when there is none.
std::string LocalAddressOf(int handle);
// The first address of the local host name; "127.0.0.1" when it has none.
std::string LocalHostAddress();

// --- Text and file helpers -------------------------------------------------

// A log message written in UTF-8 in the source, in the active code page
// (the Japanese parts of the network classes' log lines).
std::string LogText(std::string_view utf8);
// The pieces of an address-list header value (RFC 5322) as written: quoted
// strings (a backslash escapes the next byte; without its closing quote one
// runs to the end), comments (nested, to their closing parenthesis), the
// "<" and ">" around an address, the separators "," ";" and ":" outside
// them, and runs of anything else. Joined in order they give the value.
enum class TAddressPiece { Text, Quoted, Comment, OpenAngle, CloseAngle, Separator };
struct TAddressToken {
  TAddressPiece kind;
  std::string_view text;
};
std::vector<TAddressToken> AddressTokens(std::string_view value);
// Every TAB, LF and CR becomes a blank; the length is unchanged.
std::string ControlsToBlanks(std::string_view text);
// The path with a "/" at its end (a "\" when it holds no "/" but a "\"); an
// empty path stays empty.
std::string IncludeTrailingDelimiter(std::string_view path);
// A new empty file in the temporary folder (TMPDIR, else /tmp) whose name
// starts with the prefix; its full path, empty when none could be made.
std::string MakeTempFile(std::string_view prefix);
// Letters drawn uniformly from a-z and A-Z.
std::string RandomLetters(int count);
// The text between the leading quote and the next lone quote, doubled quotes
// counting as one; a text that does not begin with the quote unchanged.
std::string Dequote(std::string_view text, char quote);
// The text without the blanks and control characters around it.
std::string TrimText(std::string_view text);

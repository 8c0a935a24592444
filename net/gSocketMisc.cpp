/*
 * Cuts URLs into parts and joins them again, resolves relative references, picks proxies, reads
 * and writes HTTP dates, and maps system errors to the Windows codes that scripts see. The URL
 * functions rest on SplitUrl, which lower-cases protocol and host and strips the brackets of an
 * IPv6 host; UrlHost puts them back wherever an authority is written. One table of error rows
 * serves both the names and the two code lookups. Host lookup, address text, mail address tokens
 * and small text and file helpers complete the set. Malformed input mostly yields empty parts,
 * false or a fallback value.
 */
#include "net/gSocketMisc.h"

#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/codepage.h"
#include "support/datetime.h"

namespace {

// --- URL parts ---------------------------------------------------------

bool IsSchemeText(std::string_view text) {
  // The casts matter: the character functions of the C library are undefined for negative values,
  // and a plain char above 0x7F can be negative.
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Digits only, and a port number.
bool IsPortText(std::string_view text) {
  // Five digits at most keep the sum at 99999 or below, so it cannot overflow before the range
  // test; "65535" passes and "65536" does not.
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value <= 65535;
}

// Host and port of an authority without its user part: "[::1]:80", "h:80", "h".
void SplitHostAndPort(std::string_view authority, std::string& host, std::string& port) {
  std::string_view portText;
  // A bracketed host is cut at its "]", because the colons inside belong to the address:
  // "[::1]:80" gives "::1" and "80". Without brackets the first colon separates the port.
  if (!authority.empty() && authority[0] == '[' && authority.find(']') != std::string_view::npos) {
    const size_t close = authority.find(']');
    host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after[0] == ':') portText = after.substr(1);
  } else {
    const size_t colon = authority.find(':');
    host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  const std::string trimmed = TrimText(portText);
  // A port that is not a number up to 65535 is dropped rather than reported, so the caller sees
  // the same empty text as for no port.
  port = IsPortText(trimmed) ? trimmed : std::string();
}

// Directory and file name of a path without query.
void CutAtLastSlash(std::string_view path, TUrlInfo& info) {
  // The directory keeps its slash: "/a/b.txt" gives "/a/" and "b.txt", and "/a/" gives an empty
  // file name. Without a slash the Directory field is left as it was.
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    info.FileName = std::string(path);
    return;
  }
  info.Directory = std::string(path.substr(0, slash + 1));
  info.FileName = std::string(path.substr(slash + 1));
}

// Gives an empty view for a protocol outside the table, which equals no written port, so BuildUrl
// keeps the port of such a URL. The views point at literals and stay valid.
std::string_view DefaultPortOf(std::string_view protocol) {
  struct TDefault {
    std::string_view protocol;
    std::string_view port;
  };
  static constexpr TDefault kDefaults[] = {{"http", "80"}, {"ftp", "21"}, {"https", "443"}};
  for (const TDefault& d : kDefaults) {
    if (d.protocol == protocol) return d.port;
  }
  return {};
}

// --- Reference resolution (RFC 3986 section 5) ---------------------------

struct TUriParts {
  // The flags tell an absent part from an empty one: "a?" has a query of no characters, and as a
  // reference it must still replace the base's query.
  bool hasScheme = false;
  std::string scheme;
  bool hasAuthority = false;
  std::string authority;
  std::string path;
  bool hasQuery = false;
  std::string query;  // without "?"
  bool hasFragment = false;
  std::string fragment;  // without "#"
};

// Peels the parts off in a fixed order: scheme, authority, fragment, query, and what remains is
// the path. The text is only split, with no decoding or change of case.
TUriParts ParseReference(std::string_view text) {
  TUriParts parts;
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos && IsSchemeText(text.substr(0, colon)) &&
      text.substr(0, colon).find_first_of("/?#") == std::string_view::npos) {
    parts.hasScheme = true;
    parts.scheme = std::string(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    const size_t end = text.find_first_of("/?#");
    parts.hasAuthority = true;
    parts.authority = std::string(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  }
  // The fragment has to go before the query is looked for, since a "?" may stand inside it:
  // "a#b?c" has the fragment "b?c" and no query.
  const size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    parts.hasFragment = true;
    parts.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  const size_t question = text.find('?');
  if (question != std::string_view::npos) {
    parts.hasQuery = true;
    parts.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  parts.path = std::string(text);
  return parts;
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view input) {
  // Moves one segment at a time from input to output, and a ".." takes the last one back. For
  // "/a/b/../c" the output grows to "/a/b", shrinks to "/a" and ends as "/a/c".
  std::string output;
  while (!input.empty()) {
    if (input.substr(0, 3) == "../") {
      input.remove_prefix(3);
    } else if (input.substr(0, 2) == "./") {
      input.remove_prefix(2);
    } else if (input.substr(0, 3) == "/./") {
      // Two of the three characters go, so that the second slash stays to start the next segment:
      // "/./x" becomes "/x".
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.substr(0, 4) == "/../" || input == "/..") {
      // A final "/.." leaves "/" in the input, so the result names a directory and ends in a
      // slash: "/a/b/.." gives "/a/".
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const size_t slash = output.rfind('/');
      // With nothing left in the output a surplus ".." has no effect, so "/../x" becomes "/x".
      output.erase(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search starts at 1 because a leading slash belongs to the segment being moved;
      // starting at 0 would find that slash, move nothing and loop forever.
      const size_t next = input.find('/', 1);
      output.append(input.substr(0, next));
      input = next == std::string_view::npos ? std::string_view() : input.substr(next);
    }
  }
  return output;
}

// The reference replaces what follows the last slash of the base path: "/a/b" and "c" give "/a/c".
// An authority with an empty path counts as the root, so that host and path do not run together.
std::string MergePaths(const TUriParts& base, std::string_view referencePath) {
  if (base.hasAuthority && base.path.empty()) return std::string("/").append(referencePath);
  const size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return std::string(referencePath);
  return base.path.substr(0, slash + 1) + std::string(referencePath);
}

// --- Errors --------------------------------------------------------------

// The Windows Sockets codes scripts see, with the system's error numbers and
// host lookup results that stand for each.
struct TSocketErrorRow {
  uint32_t code;
  std::string_view name;
  // In this and the next two fields 0 means that the system has no counterpart, so a search must
  // not take 0 for a match.
  int systemError;
  int systemAlias;
  int lookupError;
};

// Searched from the top by code, by system error or by lookup result, and the first matching row
// wins. A new code needs its row here, or SocketErrorName answers "UNKNOWN ERROR" for it.
constexpr TSocketErrorRow kSocketErrors[] = {
    {10004, "WSAEINTR", EINTR, 0, 0},
    {10009, "WSAEBADF", EBADF, 0, 0},
    {10013, "WSAEACCES", EACCES, EPERM, 0},
    {10014, "WSAEFAULT", EFAULT, 0, 0},
    {10022, "WSAEINVAL", EINVAL, 0, 0},
    {10024, "WSAEMFILE", EMFILE, ENFILE, 0},
    {10035, "WSAEWOULDBLOCK", EWOULDBLOCK, EAGAIN, 0},
    {10036, "WSAEINPROGRESS", EINPROGRESS, 0, 0},
    {10037, "WSAEALREADY", EALREADY, 0, 0},
    {10038, "WSAENOTSOCK", ENOTSOCK, 0, 0},
    {10039, "WSAEDESTADDRREQ", EDESTADDRREQ, 0, 0},
    {10040, "WSAEMSGSIZE", EMSGSIZE, 0, 0},
    {10041, "WSAEPROTOTYPE", EPROTOTYPE, 0, 0},
    {10042, "WSAENOPROTOOPT", ENOPROTOOPT, 0, 0},
    {10043, "WSAEPROTONOSUPPORT", EPROTONOSUPPORT, 0, 0},
    {10044, "WSAESOCKTNOSUPPORT", ESOCKTNOSUPPORT, 0, 0},
    {10045, "WSAEOPNOTSUPP", EOPNOTSUPP, 0, 0},
    {10046, "WSAEPFNOSUPPORT", EPFNOSUPPORT, 0, 0},
    {10047, "WSAEAFNOSUPPORT", EAFNOSUPPORT, 0, EAI_FAMILY},
    {10048, "WSAEADDRINUSE", EADDRINUSE, 0, 0},
    {10049, "WSAEADDRNOTAVAIL", EADDRNOTAVAIL, 0, 0},
    {10050, "WSAENETDOWN", ENETDOWN, 0, 0},
    {10051, "WSAENETUNREACH", ENETUNREACH, 0, 0},
    {10052, "WSAENETRESET", ENETRESET, 0, 0},
    {10053, "WSAECONNABORTED", ECONNABORTED, 0, 0},
    // A send to a peer that has gone away: EPIPE here, a reset there.
    {10054, "WSAECONNRESET", ECONNRESET, EPIPE, 0},
    {10055, "WSAENOBUFS", ENOBUFS, ENOMEM, EAI_MEMORY},
    {10056, "WSAEISCONN", EISCONN, 0, 0},
    {10057, "WSAENOTCONN", ENOTCONN, 0, 0},
    {10058, "WSAESHUTDOWN", ESHUTDOWN, 0, 0},
    {10059, "WSAETOOMANYREFS", ETOOMANYREFS, 0, 0},
    {10060, "WSAETIMEDOUT", ETIMEDOUT, 0, 0},
    {10061, "WSAECONNREFUSED", ECONNREFUSED, 0, 0},
    {10062, "WSAELOOP", ELOOP, 0, 0},
    {10063, "WSAENAMETOOLONG", ENAMETOOLONG, 0, 0},
    {10064, "WSAEHOSTDOWN", EHOSTDOWN, 0, 0},
    {10065, "WSAEHOSTUNREACH", EHOSTUNREACH, 0, 0},
    {10066, "WSAENOTEMPTY", ENOTEMPTY, 0, 0},
    {10067, "WSAEPROCLIM", 0, 0, 0},
    {10068, "WSAEUSERS", EUSERS, 0, 0},
    {10069, "WSAEDQUOT", EDQUOT, 0, 0},
    {10070, "WSAESTALE", ESTALE, 0, 0},
    {10071, "WSAEREMOTE", EREMOTE, 0, 0},
    {10091, "WSASYSNOTREADY", 0, 0, 0},
    {10092, "WSAVERNOTSUPPORTED", 0, 0, 0},
    {10093, "WSANOTINITIALISED", 0, 0, 0},
    {10101, "WSAEDISCON", 0, 0, 0},
    {11001, "WSAHOST_NOT_FOUND", 0, 0, EAI_NONAME},
    {11002, "WSATRY_AGAIN", 0, 0, EAI_AGAIN},
    {11003, "WSANO_RECOVERY", 0, 0, EAI_FAIL},
    {11004, "WSANO_DATA", 0, 0, EAI_NODATA},
    // A secure connection's failures, by the numbers Windows gives them.
    {12037, "ERROR_INTERNET_SEC_CERT_DATE_INVALID", 0, 0, 0},
    {12038, "ERROR_INTERNET_SEC_CERT_CN_INVALID", 0, 0, 0},
    {12045, "ERROR_INTERNET_INVALID_CA", 0, 0, 0},
    {12157, "ERROR_INTERNET_SECURITY_CHANNEL_ERROR", 0, 0, 0},
    {12169, "ERROR_INTERNET_SEC_INVALID_CERT", 0, 0, 0},
    {12170, "ERROR_INTERNET_SEC_CERT_REVOKED", 0, 0, 0},
};

// --- Dates ---------------------------------------------------------------

bool IsDateDelimiter(unsigned char c) {
  // The colon, 0x3A, is left out of the ranges so that "08:49:37" stays one token. The hyphen is
  // in them, so "06-Nov-94" falls into three tokens.
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// minDigits to maxDigits digits at the start of the token, followed by
// nothing or by a non-digit; the value and the position after the digits.
bool LeadingNumber(std::string_view token, size_t minDigits, size_t maxDigits, int32_t& value, size_t& end) {
  size_t n = 0;
  value = 0;
  while (n < token.size() && IsDigit(token[n])) {
    // One digit too many fails the whole token instead of cutting it short; otherwise "1994" would
    // be taken for day 19.
    if (n == maxDigits) return false;
    value = value * 10 + (token[n] - '0');
    ++n;
  }
  end = n;
  return n >= minDigits;
}

// Takes one or two digits for each field, and ignores what follows the seconds if it starts with a
// non-digit. A failure may leave some fields written: "06" sets the hour before the missing colon
// is noticed, so the values count only after true.
bool ReadCookieTime(std::string_view token, int32_t& hour, int32_t& minute, int32_t& second) {
  int32_t* fields[] = {&hour, &minute, &second};
  for (int i = 0; i < 3; ++i) {
    size_t end = 0;
    if (!LeadingNumber(token, 1, 2, *fields[i], end)) return false;
    token.remove_prefix(end);
    if (i < 2) {
      if (token.empty() || token[0] != ':') return false;
      token.remove_prefix(1);
    }
  }
  return true;
}

// A token that starts with a month's three-letter abbreviation.
bool CookieMonth(std::string_view token, int32_t& month) {
  if (token.size() < 3) return false;
  const std::string start = platform::AnsiLowerCase(token.substr(0, 3));
  for (int32_t m = 1; m <= 12; ++m) {
    if (platform::AnsiLowerCase(MonthAbbreviation(m)) == start) {
      month = m;
      return true;
    }
  }
  return false;
}

}  // namespace

// --- URLs ------------------------------------------------------------------

TUrlInfo SplitUrl(std::string_view text) {
  TUrlInfo info;
  // The text is kept here as given, blanks included; the other parts come from the trimmed copy,
  // which the views below point into.
  info.Url = std::string(text);
  const std::string trimmed = TrimText(text);
  std::string_view rest = trimmed;

  const size_t separator = rest.find("://");
  if (separator != std::string_view::npos && IsSchemeText(rest.substr(0, separator))) {
    info.Protocol = platform::AnsiLowerCase(rest.substr(0, separator));
    rest.remove_prefix(separator + 3);
  } else if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
  }

  const size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    info.Fragment = std::string(rest.substr(hash));
    rest = rest.substr(0, hash);
  }
  if (rest.empty() || rest[0] != '/') info.Path += '/';
  info.Path += rest;

  // The last "@" ends the user part and the first colon in it ends the name, so "u:p@ss@h" gives
  // user "u", password "p@ss" and host "h".
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view user = authority.substr(0, at);
    const size_t colon = user.find(':');
    info.UserName = std::string(user.substr(0, colon));
    if (colon != std::string_view::npos) info.Password = std::string(user.substr(colon + 1));
    authority.remove_prefix(at + 1);
  }
  std::string host;
  SplitHostAndPort(authority, host, info.Port);
  info.HostName = platform::AnsiLowerCase(host);

  // For ftp a "?" is an ordinary character of the file name, so no query is split off.
  if (info.Protocol == "ftp") {
    CutAtLastSlash(info.Path, info);
  } else {
    const size_t question = info.Path.find('?');
    if (question != std::string::npos) info.Query = info.Path.substr(question);
    // The query is cut off first, because a slash in it must not count as a directory: "/a/b?c=/d"
    // gives "/a/" and "b".
    CutAtLastSlash(std::string_view(info.Path).substr(0, question), info);
  }
  return info;
}

// A colon can only come from an IPv6 address here, as the host carries no port: "::1" becomes
// "[::1]", while "h" is returned unchanged.
std::string UrlHost(std::string_view hostName) {
  std::string host;
  if (hostName.find(':') == std::string_view::npos) return host.assign(hostName);
  host += '[';
  host += hostName;
  host += ']';
  return host;
}

// Leaves out a port that is the protocol's default, so "http" with port "80" shows none and "8080"
// stays. A password without a user name is dropped. Query is not added separately, as Path already
// contains it.
std::string BuildUrl(const TUrlInfo& info) {
  std::string authority = UrlHost(info.HostName);
  if (!info.UserName.empty()) authority = info.UserName + ":" + info.Password + "@" + authority;
  if (!info.Port.empty() && info.Port != DefaultPortOf(info.Protocol)) authority += ":" + info.Port;
  std::string url = info.Protocol.empty() ? authority : info.Protocol + "://" + authority;
  return url + info.Path + info.Fragment;
}

std::string HostWithPort(std::string_view url) {
  const TUrlInfo info = SplitUrl(url);
  const std::string host = UrlHost(info.HostName);
  return info.Port.empty() ? host : host + ":" + info.Port;
}

std::string ResolveRelativeUrl(std::string_view base, std::string_view reference) {
  const std::string baseText = TrimText(base);
  const std::string referenceText = TrimText(reference);
  // A base without a scheme ("host:8080/a/") starts with its authority.
  const size_t separator = baseText.find("://");
  const bool baseHasScheme = separator != std::string::npos && IsSchemeText(baseText.substr(0, separator));
  // Without the added slashes the "host" of "host:8080/a/" would parse as a scheme.
  const TUriParts b = ParseReference(baseHasScheme || baseText.substr(0, 2) == "//" ? baseText : "//" + baseText);
  const TUriParts r = ParseReference(referenceText);

  TUriParts t;
  if (r.hasScheme) {
    t = r;
    t.path = RemoveDotSegments(r.path);
  } else {
    if (r.hasAuthority) {
      t = r;
      t.path = RemoveDotSegments(r.path);
    } else {
      if (r.path.empty()) {
        t.path = b.path;
        t.hasQuery = r.hasQuery || b.hasQuery;
        t.query = r.hasQuery ? r.query : b.query;
      } else {
        t.path = RemoveDotSegments(r.path[0] == '/' ? r.path : MergePaths(b, r.path));
        t.hasQuery = r.hasQuery;
        t.query = r.query;
      }
      t.hasAuthority = b.hasAuthority;
      t.authority = b.authority;
    }
    t.hasScheme = b.hasScheme;
    t.scheme = b.scheme;
    // The fragment comes from the reference alone; one on the base is never carried over.
    t.hasFragment = r.hasFragment;
    t.fragment = r.fragment;
  }

  std::string result;
  if (t.hasScheme) result = t.scheme + ":";
  // Slashes are written only after a scheme, so a base such as "host:8080/a/" yields
  // "host:8080/a/b" for "b", in the form it was given.
  if (t.hasAuthority) result += (t.hasScheme ? "//" : "") + t.authority;
  result += t.path;
  if (t.hasQuery) result += "?" + t.query;
  if (t.hasFragment) result += "#" + t.fragment;
  return result;
}

TProxySetting SplitProxy(std::string_view setting, std::string& requestTarget) {
  const std::string trimmed = TrimText(setting);
  // A "+" inside the user part is not the start of a relay chain.
  const size_t at = trimmed.rfind('@');
  const size_t plus = trimmed.find('+', at == std::string::npos ? 0 : at);
  const std::string proxy = trimmed.substr(0, plus);
  if (plus != std::string::npos && plus + 1 < trimmed.size()) {
    std::string chain = "http://";
    for (char c : std::string_view(trimmed).substr(plus + 1)) {
      if (c == '+') {
        chain += "/-_-http://";
      } else {
        chain += c;
      }
    }
    requestTarget = chain + "/-_-" + requestTarget;
  }
  const TUrlInfo info = SplitUrl(proxy);
  return {info.Protocol, info.HostName, info.Port, info.UserName, info.Password};
}

// An empty result means a direct connection. The bypass list is compared with the port as text, so
// the caller has to pass the port actually used, in plain decimal.
std::string EnvironmentProxyFor(std::string_view protocol, std::string_view host, std::string_view port) {
  // Only the lower-case http_proxy: a CGI program finds a request's "Proxy:"
  // header in HTTP_PROXY.
  const char* proxy = nullptr;
  if (protocol == "https") {
    proxy = std::getenv("https_proxy");
    // Only an unset variable falls through to the upper-case name; an https_proxy set to nothing
    // still counts and means no proxy.
    if (proxy == nullptr) proxy = std::getenv("HTTPS_PROXY");
  } else {
    proxy = std::getenv("http_proxy");
  }
  if (proxy == nullptr || *proxy == '\0') return {};
  const char* bypass = std::getenv("no_proxy");
  if (bypass == nullptr) bypass = std::getenv("NO_PROXY");
  if (bypass == nullptr) return proxy;

  const std::string wantedHost = platform::AnsiLowerCase(host);
  std::string_view list = bypass;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string entry = platform::AnsiLowerCase(TrimText(list.substr(0, comma)));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (entry == "*") return {};
    std::string entryHost;
    std::string entryPort;
    // "::1" alone is a host, not a host and a port.
    if (entry.find(':') != entry.rfind(':') && entry[0] != '[') {
      entryHost = entry;
    } else {
      SplitHostAndPort(entry, entryHost, entryPort);
    }
    while (!entryHost.empty() && entryHost[0] == '.') entryHost.erase(0, 1);
    // An entry with a port applies to that port only, and one without applies to any. Entries left
    // without a host, as between two commas, are passed over.
    if (entryHost.empty() || (!entryPort.empty() && entryPort != port)) continue;
    // The character before the matching tail must be a dot: the entry "b.c" covers "a.b.c" but not
    // "ab.c". Leading dots are already gone, so ".b.c" also covers "b.c" itself.
    const bool below = wantedHost.size() > entryHost.size() &&
                       wantedHost.compare(wantedHost.size() - entryHost.size(), entryHost.size(), entryHost) == 0 &&
                       wantedHost[wantedHost.size() - entryHost.size() - 1] == '.';
    if (wantedHost == entryHost || below) return {};
  }
  return proxy;
}

// --- HTTP dates ------------------------------------------------------------

bool TryParseHttpDate(std::string_view text, double& localDateTime) {
  // Tokens are offered to time, day, month and year in that order, and the first field still open
  // that accepts one keeps it. In "Sun, 06 Nov 1994 08:49:37 GMT" the day is 06, and 1994 has too
  // many digits for a time or day and becomes the year; "Sun" and "GMT" fit nothing and are
  // ignored.
  bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
  int32_t hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    const size_t start = i;
    while (i < text.size() && !IsDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    const std::string_view token = text.substr(start, i - start);
    // Delimiters at the end of the text leave an empty token; the position has then reached the
    // end and the loop stops.
    if (token.empty()) continue;
    int32_t value = 0;
    size_t end = 0;
    if (!haveTime && ReadCookieTime(token, hour, minute, second)) {
      haveTime = true;
    } else if (!haveDay && LeadingNumber(token, 1, 2, value, end)) {
      haveDay = true;
      day = value;
    } else if (!haveMonth && CookieMonth(token, month)) {
      haveMonth = true;
    } else if (!haveYear && LeadingNumber(token, 2, 4, value, end)) {
      haveYear = true;
      year = value;
    }
  }
  if (!haveTime || !haveDay || !haveMonth || !haveYear) return false;
  // Two-digit years turn at 70: 94 becomes 1994 and 24 becomes 2024. Three digits are not widened,
  // so 199 fails the 1601 limit below.
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  double date = 0;
  double time = 0;
  if (year < 1601 || !TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time)) {
    return false;
  }
  localDateTime = UtcToLocal(date + time);
  return true;
}

// Text that is no date gives the current local time, which the caller cannot tell from a parsed
// one; TryParseHttpDate reports the difference.
double ParseHttpDate(std::string_view text) {
  double local = 0;
  return TryParseHttpDate(text, local) ? local : NowLocal();
}

// The value is taken as UTC and labelled GMT without conversion, so local times must be converted
// before the call. A value that cannot be decoded, or with a year outside 1 to 9999, is replaced
// by the current time.
std::string FormatHttpDate(double dateTime) {
  TDateTimeParts parts;
  if (!DecodeDateTime(dateTime, parts) || parts.year < 1 || parts.year > 9999) DecodeDateTime(NowUTC(), parts);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT",
                std::string(DayAbbreviation(parts.dayOfWeek)).c_str(), parts.day,
                std::string(MonthAbbreviation(parts.month)).c_str(), parts.year, parts.hour, parts.minute,
                parts.second);
  return text;
}

// Times count in days and the offset is subtracted, so an offset of -1/24 moves the time one hour
// later. Rounding to whole seconds removes the error that fractions of a day bring in.
double UtcToLocal(double utcDateTime) {
  const double local = std::round((utcDateTime - TimeZoneOffset()) * 86400.0) / 86400.0;
  return IsValidDateTime(local) ? local : NowLocal();
}

// --- Socket errors and addresses ----------------------------------------

std::string SocketErrorName(uint32_t code) {
  for (const TSocketErrorRow& row : kSocketErrors) {
    if (row.code == code) return std::string(row.name);
  }
  return "UNKNOWN ERROR";
}

uint32_t SocketErrorCode(int systemError) {
  // Must come before the search: the unused columns hold 0, so 0 would match the first row and
  // report WSAEINTR.
  if (systemError == 0) return 0;
  for (const TSocketErrorRow& row : kSocketErrors) {
    if (row.systemError == systemError || row.systemAlias == systemError) return row.code;
  }
  // An error without a row also gives 0, so a caller that needs a failure code has to supply its
  // own.
  return 0;
}

uint32_t HostLookupErrorCode(int addrInfoError) {
  // The reason is in errno here, so no call that may change it can come between the failed lookup
  // and this function.
  if (addrInfoError == EAI_SYSTEM) return SocketErrorCode(errno);
  for (const TSocketErrorRow& row : kSocketErrors) {
    if (row.lookupError != 0 && row.lookupError == addrInfoError) return row.code;
  }
  return 11001;  // every other failure of a lookup means the host was not found
}

uint16_t TSocketAddress::Port() const {
  // The port is stored in network byte order, and its place depends on the address family; other
  // families have none and give 0.
  if (Family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&Storage)->sin_port);
  if (Family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&Storage)->sin6_port);
  return 0;
}

std::vector<TSocketAddress> ResolveHost(std::string_view host, uint16_t port, uint32_t& lookupError) {
  lookupError = 0;
  std::string name = TrimText(host);
  // The resolver wants an IPv6 address without the brackets a URL puts around it.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  if (name.empty()) {
    lookupError = 11001;
    return {};
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps the resolver from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (result != 0) {
    lookupError = HostLookupErrorCode(result);
    return {};
  }
  std::vector<TSocketAddress> addresses;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // The copy below goes into a fixed buffer, so an address longer than that buffer is skipped.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    TSocketAddress address;
    std::memcpy(&address.Storage, a->ai_addr, a->ai_addrlen);
    address.Length = a->ai_addrlen;
    addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  if (addresses.empty()) lookupError = 11004;
  return addresses;
}

std::string AddressToText(const TSocketAddress& address) {
  // Starts empty, so a family other than IPv4 and IPv6 yields empty text.
  char text[INET6_ADDRSTRLEN] = "";
  if (address.Family() == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address.Storage)->sin_addr, text, sizeof text);
  } else if (address.Family() == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address.Storage)->sin6_addr, text, sizeof text);
  }
  return text;
}

std::string LocalAddressOf(int handle) {
  TSocketAddress address;
  // The length is read as the room available and then overwritten with the size of the address, so
  // it has to be set before the call.
  address.Length = sizeof address.Storage;
  if (::getsockname(handle, address.Address(), &address.Length) != 0) return {};
  return AddressToText(address);
}

std::string LocalHostAddress() {
  char name[256] = "";
  // The last byte is withheld from the call and stays zero, so the name is terminated even if it
  // was cut to fit.
  if (::gethostname(name, sizeof name - 1) == 0) {
    uint32_t error = 0;
    const std::vector<TSocketAddress> addresses = ResolveHost(name, 0, error);
    if (!addresses.empty()) return AddressToText(addresses.front());
  }
  return "127.0.0.1";
}

// --- Text and file helpers -------------------------------------------------

std::string LogText(std::string_view utf8) { return platform::LocalText(utf8); }

namespace {

// The end of the quoted string or comment that starts at from.
size_t QuotedEnd(std::string_view value, size_t from) {
  // The result is the position after the closing quote, or the end of the value if there is none.
  // A backslash takes the next character with it, so the quote in \" does not close the string.
  size_t end = from + 1;
  while (end < value.size() && value[end] != '"') end += value[end] == '\\' && end + 1 < value.size() ? 2 : 1;
  return end < value.size() ? end + 1 : end;
}

// Comments may nest, so the depth is counted: for "(a(b)c)d" from 0 the result is 7, the position
// of "d". An unclosed comment runs to the end of the value.
size_t CommentEnd(std::string_view value, size_t from) {
  size_t end = from + 1;
  for (int depth = 1; end < value.size() && depth > 0; ++end) {
    if (value[end] == '\\' && end + 1 < value.size()) ++end;
    else if (value[end] == '(') ++depth;
    else if (value[end] == ')') --depth;
  }
  return end;
}

}  // namespace

// Cuts the value without losing a byte: the tokens in order spell it again. "Bob <b@x>, c" gives
// the text "Bob ", the open angle, "b@x", the close angle, the separator and " c". Between angles
// commas, semicolons and colons are plain text.
std::vector<TAddressToken> AddressTokens(std::string_view value) {
  std::vector<TAddressToken> tokens;
  bool inAngle = false;
  size_t run = 0;  // where the run of other bytes began
  for (size_t at = 0; at < value.size();) {
    const char c = value[at];
    TAddressPiece kind;
    size_t end = at + 1;
    if (c == '"') {
      kind = TAddressPiece::Quoted;
      end = QuotedEnd(value, at);
    } else if (c == '(') {
      kind = TAddressPiece::Comment;
      end = CommentEnd(value, at);
    } else if (c == (inAngle ? '>' : '<')) {
      kind = inAngle ? TAddressPiece::CloseAngle : TAddressPiece::OpenAngle;
      inAngle = !inAngle;
    } else if (!inAngle && (c == ',' || c == ';' || c == ':')) {
      kind = TAddressPiece::Separator;
    } else {
      ++at;
      continue;
    }
    // Text gathered since the last piece goes out first, which keeps the tokens in the order of
    // the value.
    if (at > run) tokens.push_back({TAddressPiece::Text, value.substr(run, at - run)});
    tokens.push_back({kind, value.substr(at, end - at)});
    at = run = end;
  }
  if (value.size() > run) tokens.push_back({TAddressPiece::Text, value.substr(run)});
  return tokens;
}

// Each control is replaced by one blank, so the length stays the same and a line break of CR and
// LF becomes two blanks.
std::string ControlsToBlanks(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

std::string IncludeTrailingDelimiter(std::string_view path) {
  if (path.empty()) return {};
  // Tested on characters, so that the second byte of a double-byte character
  // is never taken for a delimiter.
  const std::u16string wide = platform::AnsiToWide(path);
  // The path's own style decides: any slash in it selects "/", otherwise a backslash is used.
  // "/tmp" becomes "/tmp/" and "C:\a" becomes "C:\a\".
  const char16_t delimiter = wide.find(u'/') != std::u16string::npos ? u'/' : u'\\';
  std::string out(path);
  if (wide.empty() || wide.back() != delimiter) out += static_cast<char>(delimiter);
  return out;
}

std::string MakeTempFile(std::string_view prefix) {
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  path = IncludeTrailingDelimiter(path) + std::string(prefix) + "XXXXXX";
  // The call creates the file and writes the chosen name over the X characters in path, so the
  // name is not merely free but taken. The empty file stays behind for the caller to use and
  // delete.
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return {};
  ::close(fd);
  return path;
}

std::string RandomLetters(int count) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static std::mt19937 generator{std::random_device{}()};
  // Both bounds are inclusive, hence the size less one.
  std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
  std::string out;
  for (int i = 0; i < count; ++i) out += kLetters[pick(generator)];
  return out;
}

// Reads up to the closing quote and turns a doubled quote into one: "a""b"c in double quotes gives
// a"b, and the c is ignored. Text that does not start with the quote comes back unchanged, and a
// missing closing quote is tolerated.
std::string Dequote(std::string_view text, char quote) {
  if (text.empty() || text[0] != quote) return std::string(text);
  std::string out;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] != quote) {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == quote) {
      out += quote;
      ++i;
    } else {
      break;
    }
  }
  return out;
}

// Removes control characters as well as blanks at both ends, that is, bytes up to 0x20. The
// unsigned comparison keeps bytes from 0x80 up, which would be negative as signed characters and
// be cut off.
std::string TrimText(std::string_view text) {
  size_t start = 0;
  size_t end = text.size();
  while (start < end && static_cast<unsigned char>(text[start]) <= ' ') ++start;
  while (end > start && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(start, end - start));
}

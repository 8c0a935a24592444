/*
 * Turns one Set-Cookie header into the values of a TCookie record. Parse cuts the header at each
 * ";", takes the first piece as the cookie's pair and the others as attributes, with the request
 * URL supplying the default domain and path. It collects everything in locals and stores it at the
 * end, so a header that is turned down leaves the record as it was. Names and values add up over
 * several calls, while Domain, Path and Expires are overwritten by each accepted header.
 */
#include "net/cookielib.h"

#include <cstdint>

#include "net/gSocketMisc.h"
#include "platform/codepage.h"
#include "support/datetime.h"

namespace {

// Max-Age: an optional "-" and digits.
bool ReadDeltaSeconds(std::string_view text, int64_t& seconds) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // At most 12 digits, so the multiplication below cannot overflow 64 bits; a longer number is
  // refused and the caller ignores the attribute.
  if (text.empty() || text.size() > 12) return false;
  seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    seconds = seconds * 10 + (c - '0');
  }
  if (negative) seconds = -seconds;
  return true;
}

bool DomainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::string DefaultCookiePath(std::string_view requestPath) {
  const std::string_view path = requestPath.substr(0, requestPath.find('?'));
  const size_t slash = path.rfind('/');
  // A slash at position 0 is the only one, as in "/index", so nothing would be left in front of
  // it.
  if (path.empty() || path[0] != '/' || slash == 0 || slash == std::string_view::npos) return "/";
  return std::string(path.substr(0, slash));
}

TCookie::TCookie() : Values(89, false) {}

void TCookie::Clear() {
  Values.Clear();
  Domain.clear();
  Path.assign(1, '/');  // (not = "/": g++ 12 warns falsely of overlapping copies there)
  Expires = 0;
}

void TCookie::Assign(const TCookie& other) {
  Clear();
  Domain = other.Domain;
  Path = other.Path;
  Expires = other.Expires;
  for (const std::string& name : other.Values.KeyList()) Values.AddString(name, other.Values.GetString(name));
}

void TCookie::Parse(std::string_view requestUrl, std::string_view setCookie) {
  const TUrlInfo url = SplitUrl(requestUrl);
  std::string_view rest = setCookie;
  const size_t firstEnd = rest.find(';');
  const std::string_view pair = rest.substr(0, firstEnd);
  rest = firstEnd == std::string_view::npos ? std::string_view() : rest.substr(firstEnd + 1);
  const size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  const std::string name = TrimText(pair.substr(0, equals));
  if (name.empty()) return;
  const std::string value = TrimText(pair.substr(equals + 1));

  std::string domain = url.HostName;
  std::string path = DefaultCookiePath(url.Path);
  double expires = 0;
  bool maxAgeSeen = false;
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t eq = piece.find('=');
    const std::string attribute = platform::AnsiLowerCase(TrimText(piece.substr(0, eq)));
    const std::string attributeValue = eq == std::string_view::npos ? std::string() : TrimText(piece.substr(eq + 1));
    // Max-Age wins over Expires in either order: once one was read, later Expires are skipped, and
    // a Max-Age that comes later overwrites.
    if (attribute == "expires" && !maxAgeSeen) {
      double local = 0;
      if (TryParseHttpDate(attributeValue, local)) expires = local;
    } else if (attribute == "max-age") {
      int64_t seconds = 0;
      if (ReadDeltaSeconds(attributeValue, seconds)) {
        maxAgeSeen = true;
        // Zero or less: expired now.
        expires = NowLocal() + (seconds > 0 ? static_cast<double>(seconds) / 86400.0 : 0.0);
      }
    } else if (attribute == "domain") {
      std::string wanted = platform::AnsiLowerCase(attributeValue);
      while (!wanted.empty() && wanted[0] == '.') wanted.erase(0, 1);
      // A server may not set a cookie for a domain the request did not go to.
      if (!wanted.empty() && !DomainMatches(url.HostName, wanted)) return;
      // An empty Domain, or one of dots only, keeps the request's host.
      if (!wanted.empty()) domain = wanted;
    } else if (attribute == "path") {
      if (!attributeValue.empty() && attributeValue[0] == '/') path = attributeValue;
    }
  }
  Values.AddString(name, value);
  Domain = domain;
  Path = path;
  Expires = expires;
}

// The cookies of the last HTTP response, flattened into one record: the
// name/value pairs of every Set-Cookie header, with the domain, path and
// expiry the last header gave.
//
// A Set-Cookie header is read as RFC 6265 section 5.2 reads it: its first
// name=value pair is the cookie, everything after the first ";" is attributes
// (Expires, Max-Age, Domain, Path; Secure, HttpOnly and any other attribute
// are not cookies). The jar only records what the server said; no request
// sends a Cookie header by itself.
#pragma once

#include <string>
#include <string_view>

#include "support/hashtable.h"

class TCookie {
 public:
  TCookie();
  TCookie(const TCookie&) = delete;
  TCookie& operator=(const TCookie&) = delete;

  TStringHashTable Values;  // cookie name to value, names compared with regard to case
  std::string Domain;
  std::string Path = "/";
  double Expires = 0;       // local date-time; 0 when no header gave one

  void Clear();
  void Assign(const TCookie& other);
  // One Set-Cookie header of a response to the request URL.
  void Parse(std::string_view requestUrl, std::string_view setCookie);
};

// The path a cookie gets when it names none: the request path without its
// query, up to but not including its last "/", or "/" (RFC 6265 5.1.4).
std::string DefaultCookiePath(std::string_view requestPath);

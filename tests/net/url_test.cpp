// URLs taken apart, rebuilt and resolved; the proxy setting and the
// environment's proxy; the HTTP date forms; socket error names and codes; the
// small text helpers.
#include "net/gSocketMisc.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/datetime.h"

namespace {

struct SplitCase {
  std::string url, protocol, user, password, host, port, path, directory, file, query, fragment;
};

TEST(Url, SplitTakesTheAuthorityAndThePathApartAsRfc3986Does) {
  const SplitCase cases[] = {
      {"http://user:pw@Host.Example:8080/a/b.html?x=1?y#frag", "http", "user", "pw", "host.example", "8080",
       "/a/b.html?x=1?y", "/a/", "b.html", "?x=1?y", "#frag"},
      {"www.example.com", "", "", "", "www.example.com", "", "/", "/", "", "", ""},
      {"http://user@host/", "http", "user", "", "host", "", "/", "/", "", "", ""},
      {"http://host:abc/x", "http", "", "", "host", "", "/x", "/", "x", "", ""},
      {"http://host:65536/", "http", "", "", "host", "", "/", "/", "", "", ""},
      {"http://[::1]:8080/p", "http", "", "", "::1", "8080", "/p", "/", "p", "", ""},
      {"http://[FE80::1]/", "http", "", "", "fe80::1", "", "/", "/", "", "", ""},
      // The user part ends at the last "@"; the authority at the first "/", "?" or "#".
      {"http://u:p@w@host/", "http", "u", "p@w", "host", "", "/", "/", "", "", ""},
      {"http://host?q=1", "http", "", "", "host", "", "/?q=1", "/", "", "?q=1", ""},
      {"http://host#f@evil/", "http", "", "", "host", "", "/", "/", "", "", "#f@evil/"},
      {"http://host/a?next=http://evil/x", "http", "", "", "host", "", "/a?next=http://evil/x", "/", "a",
       "?next=http://evil/x", ""},
      // A "://" that does not follow a scheme does not make one.
      {"/login?next=http://evil/", "", "", "", "", "", "/login?next=http://evil/", "/", "login",
       "?next=http://evil/", ""},
      {"ftp://host/dir/file;type=a?x", "ftp", "", "", "host", "", "/dir/file;type=a?x", "/dir/", "file;type=a?x",
       "", ""},
      {"//host:81/x", "", "", "", "host", "81", "/x", "/", "x", "", ""},
      {"  HTTP://HOST/ ", "http", "", "", "host", "", "/", "/", "", "", ""},
  };
  for (const SplitCase& c : cases) {
    const TUrlInfo info = SplitUrl(c.url);
    EXPECT_EQ(info.Url, c.url);
    EXPECT_EQ(info.Protocol, c.protocol) << c.url;
    EXPECT_EQ(info.UserName, c.user) << c.url;
    EXPECT_EQ(info.Password, c.password) << c.url;
    EXPECT_EQ(info.HostName, c.host) << c.url;
    EXPECT_EQ(info.Port, c.port) << c.url;
    EXPECT_EQ(info.Path, c.path) << c.url;
    EXPECT_EQ(info.Directory, c.directory) << c.url;
    EXPECT_EQ(info.FileName, c.file) << c.url;
    EXPECT_EQ(info.Query, c.query) << c.url;
    EXPECT_EQ(info.Fragment, c.fragment) << c.url;
  }
}

TEST(Url, BuildLeavesOutOnlyTheProtocolsOwnPort) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://h:443/x", "https://h/x"},
      {"https://h:8443/x", "https://h:8443/x"},
      {"http://h:80/", "http://h/"},
      {"ftp://h:21/f", "ftp://h/f"},
      {"ws://h:9000/", "ws://h:9000/"},
      {"http://user@h/", "http://user:@h/"},
      {"http://[::1]:8080/p?q#f", "http://[::1]:8080/p?q#f"},
      {"localhost:8080/a", "localhost:8080/a"},
  };
  for (const auto& [url, built] : cases) EXPECT_EQ(BuildUrl(SplitUrl(url)), built) << url;
  EXPECT_EQ(HostWithPort("http://h:80/"), "h:80");
  EXPECT_EQ(HostWithPort("http://[::1]/x"), "[::1]");
}

TEST(Url, ResolveFollowsRfc3986IncludingItsReferenceExamples) {
  const std::string base = "http://a/b/c/d;p?q";
  const std::pair<std::string, std::string> cases[] = {
      // Section 5.4.1.
      {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"}, {"//g", "http://g"}, {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"}, {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"}, {".", "http://a/b/c/"}, {"./", "http://a/b/c/"}, {"..", "http://a/b/"},
      {"../", "http://a/b/"}, {"../g", "http://a/b/g"}, {"../..", "http://a/"}, {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // Section 5.4.2.
      {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
      {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"}, {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"}, {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"}, {"http:g", "http:g"},
  };
  for (const auto& [reference, resolved] : cases) {
    EXPECT_EQ(ResolveRelativeUrl(base, reference), resolved) << reference;
  }
  // A query naming another site stays on this one.
  EXPECT_EQ(ResolveRelativeUrl("http://h:81/a/b", "/login?next=http://evil/"), "http://h:81/login?next=http://evil/");
  EXPECT_EQ(ResolveRelativeUrl("https://h/a", "//other/x"), "https://other/x");
  EXPECT_EQ(ResolveRelativeUrl("http://h/a/b/c", "../../x"), "http://h/x");
  EXPECT_EQ(ResolveRelativeUrl("localhost:8080/a/b", "c"), "localhost:8080/a/c");
  EXPECT_EQ(ResolveRelativeUrl("localhost:8080/a/b", "/c"), "localhost:8080/c");
}

TEST(Url, ProxySettingIsSplitAsAUrlAndItsRelayChainGoesBeforeTheTarget) {
  struct ProxyCase {
    std::string setting, protocol, host, port, user, password, target;
  };
  const ProxyCase cases[] = {
      {"proxy:3128", "", "proxy", "3128", "", "", "http://x/"},
      {" proxy ", "", "proxy", "", "", "", "http://x/"},
      {"http://us+er:p+w@proxy:3128/", "http", "proxy", "3128", "us+er", "p+w", "http://x/"},
      {"[::1]:3128", "", "::1", "3128", "", "", "http://x/"},
      {"p:8080+r1+r2", "", "p", "8080", "", "", "http://r1/-_-http://r2/-_-http://x/"},
  };
  for (const ProxyCase& c : cases) {
    std::string target = "http://x/";
    const TProxySetting proxy = SplitProxy(c.setting, target);
    EXPECT_EQ(proxy.Protocol, c.protocol) << c.setting;
    EXPECT_EQ(proxy.Host, c.host) << c.setting;
    EXPECT_EQ(proxy.Port, c.port) << c.setting;
    EXPECT_EQ(proxy.UserName, c.user) << c.setting;
    EXPECT_EQ(proxy.Password, c.password) << c.setting;
    EXPECT_EQ(target, c.target) << c.setting;
  }
}

TEST(Url, EnvironmentProxyIsSkippedForTheHostsNoProxyNames) {
  ::setenv("http_proxy", "http://p:3128/", 1);
  ::setenv("no_proxy", "example.org, .internal,host:81,::1", 1);
  EXPECT_EQ(EnvironmentProxyFor("http", "other.com", "80"), "http://p:3128/");
  EXPECT_EQ(EnvironmentProxyFor("http", "example.org", "80"), "");
  EXPECT_EQ(EnvironmentProxyFor("http", "www.Example.org", "80"), "");
  EXPECT_EQ(EnvironmentProxyFor("http", "notexample.org", "80"), "http://p:3128/");
  EXPECT_EQ(EnvironmentProxyFor("http", "a.b.internal", "80"), "");
  EXPECT_EQ(EnvironmentProxyFor("http", "host", "81"), "");
  EXPECT_EQ(EnvironmentProxyFor("http", "host", "80"), "http://p:3128/");
  EXPECT_EQ(EnvironmentProxyFor("http", "::1", "80"), "");
  ::setenv("no_proxy", "*", 1);
  EXPECT_EQ(EnvironmentProxyFor("http", "other.com", "80"), "");
  ::unsetenv("no_proxy");
  ::unsetenv("http_proxy");
  EXPECT_EQ(EnvironmentProxyFor("http", "other.com", "80"), "");
  // https has a variable of its own.
  ::setenv("https_proxy", "http://s:3128/", 1);
  EXPECT_EQ(EnvironmentProxyFor("https", "other.com", "443"), "http://s:3128/");
  EXPECT_EQ(EnvironmentProxyFor("http", "other.com", "80"), "");
  ::unsetenv("https_proxy");
}

TEST(HttpDate, EveryFormReadsAsTheSameInstantAndTwoDigitYearsFollowTheCookieRule) {
  double date = 0, time = 0;
  ASSERT_TRUE(TryEncodeDate(1994, 11, 6, date));
  ASSERT_TRUE(TryEncodeTime(8, 49, 37, 0, time));
  const double expected = UtcToLocal(date + time);
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994", "Sun, 06-Nov-1994 08:49:37 GMT"}) {
    double local = 0;
    ASSERT_TRUE(TryParseHttpDate(text, local)) << text;
    EXPECT_NEAR(local, expected, 1e-9) << text;
  }
  double local = 0;
  ASSERT_TRUE(TryParseHttpDate("Mon, 01-Jan-69 00:00:00 GMT", local));
  TDateTimeParts parts;
  ASSERT_TRUE(DecodeDateTime(local + TimeZoneOffset(), parts));
  EXPECT_EQ(parts.year, 2069);
  ASSERT_TRUE(TryParseHttpDate("Thu, 01-Jan-70 00:00:00 GMT", local));
  ASSERT_TRUE(DecodeDateTime(local + TimeZoneOffset(), parts));
  EXPECT_EQ(parts.year, 1970);
  EXPECT_FALSE(TryParseHttpDate("garbage", local));
  EXPECT_FALSE(TryParseHttpDate("Sun, 31 Feb 1994 00:00:00 GMT", local));
  EXPECT_EQ(FormatHttpDate(date + time), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(SocketErrors, NamesAndTheMappingFromSystemErrors) {
  EXPECT_EQ(SocketErrorName(10061), "WSAECONNREFUSED");
  EXPECT_EQ(SocketErrorName(11001), "WSAHOST_NOT_FOUND");
  EXPECT_EQ(SocketErrorName(0), "UNKNOWN ERROR");
  EXPECT_EQ(SocketErrorCode(ECONNREFUSED), 10061u);
  EXPECT_EQ(SocketErrorCode(ETIMEDOUT), 10060u);
  EXPECT_EQ(SocketErrorCode(EPIPE), 10054u);
  EXPECT_EQ(SocketErrorCode(EADDRINUSE), 10048u);
  EXPECT_EQ(HostLookupErrorCode(EAI_NONAME), 11001u);
  EXPECT_EQ(HostLookupErrorCode(EAI_AGAIN), 11002u);
}

TEST(SocketMisc, TextHelpers) {
  EXPECT_EQ(Dequote("\"a\"\"b\"c", '"'), "a\"b");
  EXPECT_EQ(Dequote("abc", '"'), "abc");
  EXPECT_EQ(ControlsToBlanks("a\tb\r\nc"), "a b  c");
  EXPECT_EQ(IncludeTrailingDelimiter("a/b"), "a/b/");
  EXPECT_EQ(IncludeTrailingDelimiter("a/b/"), "a/b/");
  EXPECT_EQ(IncludeTrailingDelimiter("a\\b"), "a\\b\\");
  EXPECT_EQ(IncludeTrailingDelimiter(""), "");
  const std::string letters = RandomLetters(40);
  EXPECT_EQ(letters.size(), 40u);
  EXPECT_EQ(letters.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
}

}  // namespace

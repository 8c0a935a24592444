// Set-Cookie headers read into the jar: the first pair is the cookie, the
// rest are attributes; the default path; domains the request did not go to.
#include "net/cookielib.h"

#include <gtest/gtest.h>

#include <string>

#include "support/datetime.h"

namespace {

TEST(Cookie, DefaultPathIsTheRequestPathUpToItsLastSlash) {
  const std::pair<std::string, std::string> cases[] = {
      {"/", "/"}, {"/a", "/"}, {"/a/b/c", "/a/b"}, {"/a/b/?x=/y/z", "/a/b"}, {"", "/"}, {"x/y", "/"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(DefaultCookiePath(path), expected) << path;
}

TEST(Cookie, AttributesAreNotCookiesAndTheLastHeaderGivesDomainPathAndExpiry) {
  TCookie jar;
  jar.Parse("http://www.example.com/shop/cart?item=1", "id=42; Path=/shop; Domain=.Example.com; Secure; HttpOnly; other=1");
  EXPECT_EQ(jar.Values.KeyText(), "id");
  EXPECT_EQ(jar.Values.GetString("id"), "42");
  EXPECT_EQ(jar.Domain, "example.com");
  EXPECT_EQ(jar.Path, "/shop");
  EXPECT_EQ(jar.Expires, 0);

  jar.Parse("http://www.example.com/shop/cart", "lang = en ; Expires=Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(jar.Values.GetString("lang"), "en");
  EXPECT_EQ(jar.Values.GetString("id"), "42");
  EXPECT_EQ(jar.Domain, "www.example.com");
  EXPECT_EQ(jar.Path, "/shop");
  EXPECT_NE(jar.Expires, 0);

  // An Expires that names no date leaves no expiry; Max-Age wins over Expires.
  jar.Parse("http://www.example.com/", "a=1; Expires=someday");
  EXPECT_EQ(jar.Expires, 0);
  const double now = NowLocal();
  jar.Parse("http://www.example.com/", "b=2; Max-Age=60; Expires=Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_NEAR(jar.Expires, now + 60.0 / 86400.0, 5.0 / 86400.0);

  // A cookie for a domain the request did not go to, or without a name, is dropped.
  jar.Parse("http://www.example.com/", "evil=1; Domain=other.com");
  jar.Parse("http://www.example.com/", "=nameless");
  jar.Parse("http://www.example.com/", "flagonly");
  EXPECT_FALSE(jar.Values.Contains("evil"));
  EXPECT_EQ(jar.Values.KeyList().size(), 4u);

  TCookie copy;
  copy.Assign(jar);
  EXPECT_EQ(copy.Values.KeyText(), jar.Values.KeyText());
  EXPECT_EQ(copy.Domain, jar.Domain);
  copy.Clear();
  EXPECT_EQ(copy.Path, "/");
  EXPECT_EQ(copy.Values.KeyList().size(), 0u);
}

}  // namespace

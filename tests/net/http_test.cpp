// The HTTP client against nginx (files, redirections, cookies, basic
// authorisation, large bodies, IPv6), tinyproxy (the proxy path) and the
// scripted Python peer (exact request bytes, body framing, malformed, endless
// and stalling responses, the rules of redirection).
#include "net/gSocketHttp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/datetime.h"
#include "tests/net/net_servers.h"

namespace {

using namespace net_test;

std::unique_ptr<TgHTTP> Client(int timeout = 5) {
  auto http = std::make_unique<TgHTTP>(65536);
  http->Timeout = timeout;
  return http;
}

std::string Port(uint16_t port) { return std::to_string(port); }

// The proxies of the machine must not steer these tests.
class Http : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY"}) ::unsetenv(name);
  }
};

const char* const kNginxLocations = R"(
    location = /to-relative { return 302 /index.html; }
    location = /to-protocol-relative { return 302 //127.0.0.1:$server_port/index.html; }
    location = /to-absolute { return 301 http://127.0.0.1:$server_port/index.html; }
    location = /loop { return 302 /loop; }
    location = /cookies {
      add_header Set-Cookie "session=abc; Path=/; HttpOnly";
      add_header Set-Cookie "theme=dark; Max-Age=3600; Secure";
      return 200 "ok";
    }
    location = /login { add_header Set-Cookie "auth=yes"; return 302 /index.html; }
    location /private/ { auth_basic "area"; auth_basic_user_file htpasswd; }
)";

class HttpNginx : public Http {
 protected:
  static void SetUpTestSuite() {
    nginx_ = new TNginx(kNginxLocations);
    big_ = new std::string(PutClientTestPages(*nginx_));
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete big_;
  }
  static TNginx* nginx_;
  static std::string* big_;
};

TNginx* HttpNginx::nginx_ = nullptr;
std::string* HttpNginx::big_ = nullptr;

TEST_F(HttpNginx, GetsAFileWithItsStatusHeadersAndLength) {
  auto http = Client();
  EXPECT_EQ(http->Get(nginx_->Url("/index.html")), "<p>index</p>\n");
  EXPECT_EQ(http->ReplyCode, 200);
  EXPECT_EQ(http->ReplyText, "OK");
  EXPECT_EQ(http->ResponseHeader.Version, "1.1");
  EXPECT_EQ(http->ContentLength, 13);
  EXPECT_EQ(http->ResponseHeader.GetValue("content-length"), "13");
  EXPECT_FALSE(http->Connected());

  http->Head(nginx_->Url("/big.bin"));
  EXPECT_EQ(http->ContentLength, static_cast<int64_t>(big_->size()));

  EXPECT_EQ(http->Get("http://[::1]:" + Port(nginx_->Port()) + "/index.html"), "<p>index</p>\n");
  http->Version = "1.1";
  EXPECT_EQ(http->Get(nginx_->Url("/index.html")), "<p>index</p>\n");

  try {
    http->Get(nginx_->Url("/missing"));
    FAIL() << "no error";
  } catch (const EProtocolError& e) {
    EXPECT_STREQ(e.what(), "Not Found");
    EXPECT_EQ(e.Code(), 404);
  }
  EXPECT_EQ(http->ReplyCode, 404);
  EXPECT_FALSE(http->Connected());
}

TEST_F(HttpNginx, LargeBodiesIntoAStringAndIntoAFile) {
  auto http = Client();
  EXPECT_EQ(http->Get(nginx_->Url("/big.bin")), *big_);
  TTempDir dir;
  const std::string file = dir / "big.copy";
  WriteWholeFile(file, "old");
  http->GetFile(nginx_->Url("/big.bin"), file);
  EXPECT_EQ(ReadWholeFile(file), *big_);
  EXPECT_THROW(http->GetFile(nginx_->Url("/missing"), file), EProtocolError);
  EXPECT_EQ(ReadWholeFile(file), *big_);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST_F(HttpNginx, RedirectionsAreFollowedOnlyWhenAskedAndAtMostTenTimes) {
  auto http = Client();
  const std::string body = http->Get(nginx_->Url("/to-relative"));
  EXPECT_EQ(http->ReplyCode, 302);
  EXPECT_EQ(http->Location, nginx_->Url("/index.html"));
  EXPECT_NE(body.find("302"), std::string::npos);

  http->AutoRedirect = true;
  for (const char* path : {"/to-relative", "/to-protocol-relative", "/to-absolute"}) {
    EXPECT_EQ(http->Get(nginx_->Url(path)), "<p>index</p>\n") << path;
    EXPECT_EQ(http->ReplyCode, 200) << path;
  }
  try {
    http->Get(nginx_->Url("/loop"));
    FAIL() << "no error";
  } catch (const EProtocolError& e) {
    EXPECT_STREQ(e.what(), "too many redirections");
  }

  // HEAD follows only where OnRedirect asks.
  int asked = 0;
  http->OnRedirect = [&asked](TgHTTP&, bool& stop, const std::string&) { stop = ++asked > 1; };
  http->Head(nginx_->Url("/to-relative"));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(http->ReplyCode, 200);
}

TEST_F(HttpNginx, CookiesAreTheFirstPairOfEachHeaderAndSurviveARedirection) {
  auto http = Client();
  const double before = NowLocal();
  http->Get(nginx_->Url("/cookies"));
  const TCookie& jar = http->ResponseHeader.Cookies;
  EXPECT_EQ(jar.Values.KeyText(), "session\r\ntheme");
  EXPECT_EQ(jar.Values.GetString("session"), "abc");
  EXPECT_EQ(jar.Values.GetString("theme"), "dark");
  EXPECT_EQ(jar.Domain, "127.0.0.1");
  EXPECT_EQ(jar.Path, "/");
  EXPECT_NEAR(jar.Expires, before + 3600.0 / 86400.0, 60.0 / 86400.0);
  EXPECT_FALSE(http->ResponseHeader.HasValue("set-cookie"));

  http->AutoRedirect = true;
  http->Get(nginx_->Url("/login"));
  EXPECT_EQ(http->ReplyCode, 200);
  EXPECT_EQ(http->ResponseHeader.Cookies.Values.GetString("auth"), "yes");
}

TEST_F(HttpNginx, BasicAuthorisationFromTheUrlAndNoPasswordInTheLog) {
  auto http = Client();
  std::vector<std::string> log;
  http->OnLog = [&log](TgSocket&, const std::string& message) { log.push_back(message); };
  const std::string url = "http://user:s3cret@127.0.0.1:" + Port(nginx_->Port()) + "/private/x.txt";
  EXPECT_EQ(http->Get(url), "secret page");
  bool authorizationLogged = false;
  for (const std::string& line : log) {
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("dXNlcjpzM2NyZXQ="), std::string::npos) << line;
    authorizationLogged = authorizationLogged || line == "cmd>Authorization";
  }
  EXPECT_TRUE(authorizationLogged);
  EXPECT_NE(log.front().find("user:***@"), std::string::npos) << log.front();

  http->RequestHeader.Reset();
  try {
    http->Get(nginx_->Url("/private/x.txt"));
    FAIL() << "no error";
  } catch (const EProtocolError& e) {
    EXPECT_EQ(e.Code(), 401);
  }
}

// --- Exact bytes: the scripted peer ---------------------------------------------

const char* const kOkClose = R"([[["request"],["send","HTTP/1.0 200 OK\r\n\r\nbody"],["close"]]])";

TEST_F(Http, RequestBytesInTheTablesOrderAndTheBodyWithItsFraming) {
  {
    TPeer peer(kOkClose);
    auto http = Client();
    EXPECT_EQ(http->Get(peer.Url("/a b?q=1\x7f")), "body");
    EXPECT_EQ(peer.Received(), "GET /a%20b?q=1%7F HTTP/1.0\r\nConnection: close\r\nAccept: */*\r\nHost: 127.0.0.1:" +
                                   Port(peer.Port()) + "\r\n\r\n");
  }
  {
    TPeer peer(kOkClose);
    auto http = Client();
    EXPECT_EQ(http->Post(peer.Url("/form"), "a=1&b=2"), "body");
    EXPECT_EQ(peer.Received(), "POST /form HTTP/1.0\r\nConnection: close\r\nContent-Length: 7\r\nAccept: */*\r\nHost: 127.0.0.1:" +
                                   Port(peer.Port()) + "\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\na=1&b=2");
  }
  {
    // The caller's type stays; a raw body goes with any method.
    TPeer peer(kOkClose);
    auto http = Client();
    http->RequestHeader.SetValue("Content-Type", "application/json");
    http->SendRequest("PATCH", peer.Url("/x"), "{}");
    http->ReadResponse();
    EXPECT_EQ(http->Read(-1), "body");
    http->Disconnect();
    const std::string received = peer.Received();
    EXPECT_EQ(received.substr(0, 20), "PATCH /x HTTP/1.0\r\nC");
    EXPECT_NE(received.find("Content-Type: application/json\r\n"), std::string::npos);
    EXPECT_EQ(received.substr(received.size() - 6), "\r\n\r\n{}");
  }
  {
    TPeer peer(kOkClose);
    auto http = Client();
    http->Post(peer.Url("/empty"), "");
    EXPECT_EQ(peer.Received().find("Content-"), std::string::npos);
  }
}

TEST_F(Http, NothingIsSentForAMethodHeaderUrlOrProxyThatWouldSplitTheRequest) {
  TPeer peer(kOkClose);
  auto http = Client();
  auto refused = [&http](const std::function<void()>& request) {
    try {
      request();
      return false;
    } catch (const EProtocolError&) {
      return !http->Connected();
    }
  };
  EXPECT_TRUE(refused([&] { http->SendRequest("GE T", peer.Url("/"), ""); }));
  EXPECT_TRUE(refused([&] { http->Get(peer.Url("/x\r\nX-Evil: 1")); }));
  http->RequestHeader.SetValue("X-Value", "a\r\nX-Evil: 1");
  EXPECT_TRUE(refused([&] { http->Get(peer.Url("/")); }));
  http->RequestHeader.Reset();
  http->RequestHeader.SetValue("Bad Name", "v");
  EXPECT_TRUE(refused([&] { http->Get(peer.Url("/")); }));
  http->RequestHeader.Reset();
  http->Proxy = std::string("127.0.0.1:1\0", 12);
  EXPECT_TRUE(refused([&] { http->Get(peer.Url("/")); }));
  http->Proxy.clear();
  http->Version = "1.0\r\nX: y";
  EXPECT_TRUE(refused([&] { http->Get(peer.Url("/")); }));
  // Protocols this client does not speak are refused too.
  http->Version = "1.0";
  EXPECT_TRUE(refused([&] { http->Get("https://127.0.0.1:" + Port(peer.Port()) + "/"); }));
  EXPECT_EQ(peer.Received(), "");
}

TEST_F(Http, AValidContentLengthIsReadExactlyAndAShortBodyIsAnError) {
  {
    // The server keeps the connection: the length, not the close, ends the body.
    TPeer peer(R"([[["request"],["send","HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA"],["sleep",10]]])");
    auto http = Client();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(http->Get(peer.Url()), "hello");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  }
  TTempDir dir;
  const std::string file = dir / "out";
  WriteWholeFile(file, "old");
  TPeer peer(R"([[["request"],["send","HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nhello"],["close"]]])");
  auto http = Client();
  try {
    http->Get(peer.Url());
    FAIL() << "no error";
  } catch (const EProtocolError& e) {
    EXPECT_STREQ(e.what(), "incomplete body");
  }
  EXPECT_THROW(http->GetFile(peer.Url(), file), EProtocolError);
  EXPECT_EQ(ReadWholeFile(file), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST_F(Http, LengthsRangesAndFileNamesOfTheResponse) {
  TPeer peer(R"([[["request"],["send","HTTP/1.0 206 Partial\r\nContent-Range: bytes 100-199/1000\r\n)"
             R"(Content-Disposition: attachment; filename=\"report 1.pdf\"\r\n\r\nxyz"],["close"]],)"
             R"([["request"],["send","HTTP/1.0 200 OK\r\nContent-Length: -4\r\n\r\nall of it"],["close"]],)"
             R"([["request"],["send","HTTP/1.0 200 OK\r\nContent-Length: 12345678901\r\n\r\n"],["close"]]])");
  auto http = Client();
  EXPECT_EQ(http->Get(peer.Url()), "xyz");  // a length derived from a range does not frame the body
  EXPECT_EQ(http->ContentLength, 900);
  EXPECT_EQ(http->ContentFileName, "report 1.pdf");
  EXPECT_EQ(http->Get(peer.Url()), "all of it");
  EXPECT_EQ(http->ContentLength, -1);
  http->Head(peer.Url());
  EXPECT_EQ(http->ContentLength, 12345678901);
}

TEST_F(Http, AChunkedBodyIsDecodedWhateverItsPacketsAndLowLevelReadsSeeTheDecodedBytes) {
  const char* const script = R"([["request"],["send","HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r"],["sleep",0.1],)"
                             R"(["send","\n5\r\nhe"],["sleep",0.1],["send","llo\r"],["sleep",0.1],)"
                             R"(["send","\nd;ext=1\r\n world\r\nline2\r\n0\r\nX-Trailer: t\r\n\r\n"],["sleep",5]])";
  TPeer peer("[" + std::string(script) + "," + script + "]");
  auto http = Client();
  http->Version = "1.1";
  EXPECT_EQ(http->Get(peer.Url()), "hello world\r\nline2");
  http->SendRequest("GET", peer.Url(), "");
  http->ReadResponse();
  EXPECT_EQ(http->ReadLine(), "hello world");
  EXPECT_EQ(http->Read(3), "lin");
  EXPECT_EQ(http->Read(-1), "e2");
  EXPECT_TRUE(http->IsAtEnd());
  http->Disconnect();
}

TEST_F(Http, ShortEndlessAndStallingResponses) {
  {
    TPeer peer(R"([[["request"],["send","HTTP\r\n\r\n"],["close"]]])");
    auto http = Client();
    // No number: 999, a failure like every status from 400 on.
    EXPECT_THROW(http->Get(peer.Url()), EProtocolError);
    EXPECT_EQ(http->ReplyCode, 999);
    EXPECT_EQ(http->ResponseHeader.Version, "");
  }
  {
    TPeer peer(R"([[["request"],["send","HTTP/1.0 200 OK\r\n"],["send","X-Filler: 0123456789012345678901234567890123456789\r\n",2000],["sleep",5]]])");
    auto http = Client();
    try {
      http->Get(peer.Url());
      FAIL() << "no error";
    } catch (const ESocketError& e) {
      EXPECT_STREQ(e.what(), "header block too long");
    }
  }
  {
    // Every line in time, the block not.
    TPeer peer(R"([[["request"],["send","HTTP/1.0 200 OK\r\n"],["trickle","X-A: 1\r\nX-B: 2\r\nX-C: 3\r\n\r\n",0.1]]])");
    auto http = Client(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(http->Get(peer.Url()), ESocketTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  }
  {
    auto http = Client();
    try {
      http->Get("http://127.0.0.1:" + Port(FreePort()) + "/");
      FAIL() << "no error";
    } catch (const ESocketError& e) {
      EXPECT_STREQ(e.what(), "socket error no.10061");
    }
  }
}

TEST_F(Http, PostIsRepeatedOnlyWhereARedirectionSendsItAndAfter303AsAGet) {
  {
    TPeer peer(R"([[["request"],["send","HTTP/1.0 303 See Other\r\nLocation: /done?x=1#top\r\n\r\n"],["close"]],)"
               R"([["request"],["send","HTTP/1.0 200 OK\r\n\r\nfinished"],["close"]]])");
    auto http = Client();
    http->AutoRedirect = true;
    EXPECT_EQ(http->Post(peer.Url("/form"), "a=1"), "finished");
    const std::string received = peer.Received();
    const size_t second = received.find("GET /done?x=1 HTTP/1.0\r\n");
    ASSERT_NE(second, std::string::npos) << received;
    EXPECT_EQ(received.find("Content-", second), std::string::npos);
  }
  {
    TPeer peer(R"([[["request"],["send","HTTP/1.0 201 Created\r\nLocation: /item/1\r\n\r\ncreated"],["close"]],)"
               R"([["request"],["send","HTTP/1.0 200 OK\r\nContent-Location: /form\r\n\r\nsame"],["close"]]])");
    auto http = Client();
    http->AutoRedirect = true;
    EXPECT_EQ(http->Post(peer.Url("/form"), "a=1"), "created");
    EXPECT_EQ(http->Location, peer.Url("/item/1"));
    // A Content-Location naming the page itself is not followed by a get either.
    EXPECT_EQ(http->Get(peer.Url("/form")), "same");
    EXPECT_EQ(http->Get(peer.Url("/form")), "same");
  }
}

TEST_F(Http, CredentialsStayWithTheirOriginAndRedirectionsStayOnHttp) {
  TPeer other(kOkClose);
  TPeer first(R"([[["request"],["send","HTTP/1.0 302 Found\r\nLocation: /next\r\n\r\n"],["close"]],)"
              R"([["request"],["send","HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:)" +
              Port(other.Port()) + R"(/x\r\n\r\n"],["close"]],)"
              R"([["request"],["send","HTTP/1.0 301 Moved\r\nLocation: https://127.0.0.1:1/\r\n\r\n"],["close"]]])");
  auto http = Client();
  http->AutoRedirect = true;
  http->RequestHeader.SetValue("Cookie", "id=1");
  http->RequestHeader.SetValue("X-Kept", "yes");
  EXPECT_EQ(http->Get("http://u:p@127.0.0.1:" + Port(first.Port()) + "/start"), "body");
  const std::string atFirst = first.Received();
  const size_t hop2 = atFirst.find("GET /next");
  ASSERT_NE(hop2, std::string::npos);
  EXPECT_NE(atFirst.find("Authorization: Basic dTpw\r\n", hop2), std::string::npos);
  EXPECT_NE(atFirst.find("Cookie: id=1\r\n", hop2), std::string::npos);
  const std::string atOther = other.Received();
  EXPECT_EQ(atOther.find("Authorization"), std::string::npos) << atOther;
  EXPECT_EQ(atOther.find("Cookie"), std::string::npos) << atOther;
  EXPECT_NE(atOther.find("X-Kept: yes\r\n"), std::string::npos) << atOther;

  try {
    http->Get(first.Url("/third"));
    FAIL() << "no error";
  } catch (const EProtocolError& e) {
    EXPECT_STREQ(e.what(), "unsupported protocol https");
  }
}

// --- The proxy path: tinyproxy -------------------------------------------------------

TEST_F(Http, RequestsGoThroughAProxyFromTheSettingOrTheEnvironment) {
  TNginx nginx;
  nginx.Put("p.txt", "proxied");
  TTinyproxy proxy;
  auto http = Client();
  for (const std::string& setting :
       {"127.0.0.1:" + Port(proxy.Port()), "http://127.0.0.1:" + Port(proxy.Port()) + "/"}) {
    http->Proxy = setting;
    EXPECT_EQ(http->Get(nginx.Url("/p.txt")), "proxied") << setting;
    EXPECT_EQ(http->Port, proxy.Port());
  }
  http->Proxy.clear();
  ::setenv("http_proxy", ("http://127.0.0.1:" + Port(proxy.Port())).c_str(), 1);
  ::setenv("no_proxy", "example.invalid", 1);
  EXPECT_EQ(http->Get(nginx.Url("/p.txt")), "proxied");
  EXPECT_EQ(http->Port, proxy.Port());
  ::setenv("no_proxy", "127.0.0.1", 1);
  EXPECT_EQ(http->Get(nginx.Url("/p.txt")), "proxied");
  EXPECT_EQ(http->Port, nginx.Port());
  ::unsetenv("no_proxy");
  ::unsetenv("http_proxy");
}

TEST_F(Http, AProxyUserInTheSettingBecomesProxyAuthorization) {
  TNginx nginx;
  nginx.Put("p.txt", "proxied");
  TTinyproxy proxy("puser ppass");
  auto http = Client();
  http->Proxy = "127.0.0.1:" + Port(proxy.Port());
  try {
    http->Get(nginx.Url("/p.txt"));
    FAIL() << "no error";
  } catch (const EProtocolError& e) {
    EXPECT_EQ(e.Code(), 407);
  }
  http->Proxy = "http://puser:ppass@127.0.0.1:" + Port(proxy.Port()) + "/";
  // The proxy's credentials and a cookie reach the log by their names only.
  std::vector<std::string> log;
  http->OnLog = [&log](TgSocket&, const std::string& message) { log.push_back(message); };
  http->RequestHeader.SetValue("Cookie", "sid=tasty");
  EXPECT_EQ(http->Get(nginx.Url("/p.txt")), "proxied");
  http->OnLog = nullptr;
  int named = 0;
  for (const std::string& line : log) {
    for (const char* secret : {"ppass", "cHVzZXI6cHBhc3M=", "tasty"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    named += line == "cmd>Proxy-Authorization" || line == "cmd>Cookie";
  }
  EXPECT_EQ(named, 2);
}

}  // namespace

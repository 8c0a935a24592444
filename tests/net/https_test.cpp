// The HTTPS client against nginx with TLS (files, forms, the low-level mode,
// redirections within https and to http, cookies, basic authorisation),
// tinyproxy (the CONNECT tunnel) and the scripted Python peer speaking TLS
// (certificates it must refuse, exact bytes, ends without close_notify) or
// not speaking it. The certificates are made by the tests; the client trusts
// their authority through SSL_CERT_FILE.
#include "net/gSocketHttps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/net/net_servers.h"

namespace {

using namespace net_test;

std::string Port(uint16_t port) { return std::to_string(port); }

struct TClient {
  explicit TClient(int timeout = 5) {
    http->Timeout = timeout;
    http->OnLog = [this](TgSocket&, const std::string& message) { log.push_back(message); };
  }
  bool Logged(const std::string& part) const {
    for (const std::string& line : log) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::unique_ptr<TgHTTPS> http = std::make_unique<TgHTTPS>(65536);
  std::vector<std::string> log;
};

class Https : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new TTestPki();
    pki_->MakeAuthority("ca");
    localhost_ = pki_->Issue("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", 2, "ca");
    ::setenv("SSL_CERT_FILE", pki_->Authority("ca").Certificate.c_str(), 1);
    ::unsetenv("SSL_CERT_DIR");
  }
  static void TearDownTestSuite() { delete pki_; }
  // The proxies of the machine must not steer these tests.
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) ::unsetenv(name);
  }

  static inline TTestPki* pki_ = nullptr;
  static inline TTlsFiles localhost_;
};

const char* const kNginxLocations = R"(
    location = /to-relative { return 302 /index.html; }
    location = /cookies { add_header Set-Cookie "session=abc; Path=/; Secure"; return 200 "ok"; }
    location /private/ { auth_basic "area"; auth_basic_user_file htpasswd; }
    location = /form {
      proxy_pass https://127.0.0.1:$server_port/reflect;
      proxy_set_header X-Body $request_body;
    }
    location = /reflect { return 200 "$request_method $http_x_body $http_content_type"; }
)";

class HttpsNginx : public Https {
 protected:
  static void SetUpTestSuite() {
    Https::SetUpTestSuite();
    nginx_ = new TNginx(kNginxLocations, localhost_);
    nginx_->Put("lines.txt", "a\rb\nthird\r\nrest of it");
    big_ = new std::string(PutClientTestPages(*nginx_));
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete big_;
    Https::TearDownTestSuite();
  }
  static std::string Url(const std::string& host, const std::string& path) {
    return "https://" + host + ":" + Port(nginx_->Port()) + path;
  }

  static inline TNginx* nginx_ = nullptr;
  static inline std::string* big_ = nullptr;
};

TEST_F(HttpsNginx, GetHeadAndGetFileOverAVerifiedConnection) {
  TClient c;
  TgHTTPS& https = *c.http;
  // By address, by name (sent as SNI), by IPv6 address.
  for (const char* host : {"127.0.0.1", "localhost", "[::1]"}) {
    EXPECT_EQ(https.Get(Url(host, "/index.html")), "<p>index</p>\n") << host;
    EXPECT_EQ(https.ReplyCode, 200);
    EXPECT_EQ(https.ContentLength, 13);
    EXPECT_FALSE(https.Connected());
  }
  EXPECT_TRUE(c.Logged("suc>TLSv1.3 ")) << c.log.front();
  https.Version = "1.1";
  EXPECT_EQ(https.Get(Url("localhost", "/index.html")), "<p>index</p>\n");

  https.Head(Url("127.0.0.1", "/big.bin"));
  EXPECT_EQ(https.ContentLength, static_cast<int64_t>(big_->size()));
  EXPECT_EQ(https.Get(Url("127.0.0.1", "/big.bin")), *big_);

  TTempDir dir;
  const std::string file = dir / "big.copy";
  https.GetFile(Url("127.0.0.1", "/big.bin"), file);
  EXPECT_EQ(ReadWholeFile(file), *big_);
  try {
    https.GetFile(Url("127.0.0.1", "/missing"), file);
    FAIL() << "no error";
  } catch (const EProtocolError& e) {
    EXPECT_EQ(e.Code(), 404);
  }
  EXPECT_EQ(ReadWholeFile(file), *big_);
  EXPECT_FALSE(https.Connected());
}

TEST_F(HttpsNginx, PostSendsTheFormAndTheLowLevelModeReadsTheTlsStream) {
  TClient c;
  TgHTTPS& https = *c.http;
  EXPECT_EQ(https.Post(Url("127.0.0.1", "/form"), "a=1&b=2"), "POST a=1&b=2 application/x-www-form-urlencoded");

  // Lines end at CR, LF or CR LF; what follows a line stays for the next read.
  https.SendRequest("GET", Url("127.0.0.1", "/lines.txt"), "");
  https.ReadResponse();
  EXPECT_EQ(https.ReplyCode, 200);
  EXPECT_EQ(https.ReadLine(), "a");
  EXPECT_EQ(https.ReadLine(), "b");
  EXPECT_EQ(https.Read(3), "thi");
  EXPECT_EQ(https.ReadLine(), "rd");
  EXPECT_FALSE(https.AtEndOfData());
  EXPECT_EQ(https.Read(-1), "rest of it");
  EXPECT_TRUE(https.AtEndOfData());
  https.Disconnect();
  EXPECT_FALSE(https.Connected());
}

TEST_F(HttpsNginx, RedirectionsWithinHttpsAndBetweenHttpsAndHttp) {
  TClient c;
  TgHTTPS& https = *c.http;
  https.AutoRedirect = true;
  EXPECT_EQ(https.Get(Url("127.0.0.1", "/to-relative")), "<p>index</p>\n");
  EXPECT_EQ(https.RequestUrl, Url("127.0.0.1", "/index.html"));

  // To http: plain TCP, and the credentials and cookies stay behind.
  TPeer plain(R"([[["request"],["send","HTTP/1.0 200 OK\r\n\r\nplain body"],["close"]]])");
  TNginx toHttp("    location = /to-http { return 302 http://127.0.0.1:" + Port(plain.Port()) + "/x; }\n", localhost_);
  https.RequestHeader.SetValue("Cookie", "id=1");
  EXPECT_EQ(https.Get("https://user:s3cret@127.0.0.1:" + Port(toHttp.Port()) + "/to-http"), "plain body");
  const std::string received = plain.Received();
  EXPECT_EQ(received.substr(0, 18), "GET /x HTTP/1.0\r\nC") << received;
  EXPECT_EQ(received.find("Authorization"), std::string::npos) << received;
  EXPECT_EQ(received.find("Cookie"), std::string::npos) << received;

  // And back to https.
  TPeer toHttps(R"([[["request"],["send","HTTP/1.0 301 Moved\r\nLocation: )" + Url("localhost", "/index.html") +
                R"(\r\n\r\n"],["close"]]])");
  EXPECT_EQ(https.Get(toHttps.Url("/")), "<p>index</p>\n");
}

TEST_F(HttpsNginx, CookiesAndBasicAuthorisation) {
  TClient c;
  TgHTTPS& https = *c.http;
  https.Get(Url("127.0.0.1", "/cookies"));
  EXPECT_EQ(https.ResponseHeader.Cookies.Values.GetString("session"), "abc");
  EXPECT_EQ(https.ResponseHeader.Cookies.Domain, "127.0.0.1");

  EXPECT_EQ(https.Get("https://user:s3cret@127.0.0.1:" + Port(nginx_->Port()) + "/private/x.txt"), "secret page");
  for (const std::string& line : c.log) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  https.RequestHeader.Reset();
  try {
    https.Get(Url("127.0.0.1", "/private/x.txt"));
    FAIL() << "no error";
  } catch (const EProtocolError& e) {
    EXPECT_EQ(e.Code(), 401);
  }
}

// --- Servers the client must refuse --------------------------------------------

const char* const kServeOnce = R"([[["request"],["send","HTTP/1.0 200 OK\r\n\r\nbody"],["close"]]])";

TEST_F(Https, CertificatesThatDoNotProveTheHostAreRefusedBeforeAnythingIsSent) {
  pki_->MakeAuthority("rogue");
  struct {
    const char* name;
    TTlsFiles files;
    const char* host;
    uint32_t code;
    const char* reason;
  } const cases[] = {
      {"unknown authority", pki_->Issue("rogue-localhost", "DNS:localhost,IP:127.0.0.1", 2, "rogue"), "127.0.0.1",
       12045, "unable to get local issuer certificate"},
      {"expired", pki_->Issue("expired", "DNS:localhost,IP:127.0.0.1", -1, "ca"), "localhost", 12037,
       "certificate has expired"},
      {"another name", pki_->Issue("other", "DNS:other.example", 2, "ca"), "localhost", 12038, "hostname mismatch"},
      {"another address", pki_->Issue("other-ip", "DNS:localhost,IP:127.0.0.2", 2, "ca"), "127.0.0.1", 12038,
       "IP address mismatch"},
  };
  for (const auto& k : cases) {
    TPeer peer(kServeOnce, k.files);
    TClient c;
    try {
      c.http->Get("https://" + std::string(k.host) + ":" + Port(peer.Port()) + "/");
      ADD_FAILURE() << k.name << ": no error";
    } catch (const ESocketError& e) {
      EXPECT_EQ(e.Code(), k.code) << k.name;
      EXPECT_EQ(e.what(), "socket error no." + std::to_string(k.code)) << k.name;
    }
    EXPECT_TRUE(c.Logged(std::string("err>certificate verify failed: ") + k.reason)) << k.name;
    EXPECT_FALSE(c.http->Connected()) << k.name;
    EXPECT_EQ(peer.Received(), "") << k.name;
  }
}

TEST_F(Https, APlainServerOnTheTlsPortAndAStalledHandshakeEndInErrors) {
  {
    TPeer plain(R"([[["send","HTTP/1.0 200 OK\r\n\r\nplain"],["drain"]]])");
    TClient c;
    try {
      c.http->Get("https://127.0.0.1:" + Port(plain.Port()) + "/");
      FAIL() << "no error";
    } catch (const ESocketError& e) {
      EXPECT_EQ(e.Code(), 12157);
    }
    EXPECT_EQ(plain.Received().find("GET"), std::string::npos);
  }
  TPeer silent(R"([[["sleep",10]]])");
  const std::string url = "https://127.0.0.1:" + Port(silent.Port()) + "/";
  auto within = [](const std::function<void()>& request, double most) {
    const auto start = std::chrono::steady_clock::now();
    request();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < most;
  };
  {
    TClient c(1);
    EXPECT_TRUE(within([&] {
      try {
        c.http->Get(url);
        ADD_FAILURE() << "no error";
      } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), 10060);
      }
    }, 6));
    EXPECT_TRUE(c.http->TimedOut);
  }
  {
    // A waiting hook ends the wait at its first slice, or cancels.
    TClient c(30);
    c.http->OnWaiting = [](TgSocket&, bool& stop) { stop = true; };
    EXPECT_TRUE(within([&] { EXPECT_THROW(c.http->Get(url), ESocketError); }, 6));
    c.http->OnWaiting = [](TgSocket& socket, bool&) { socket.Cancel(); };
    EXPECT_TRUE(within([&] { EXPECT_THROW(c.http->Get(url), ESocketCancel); }, 6));
    EXPECT_FALSE(c.http->Connected());
  }
}

// --- The TLS stream: framing and limits ------------------------------------------

TEST_F(Https, AnEndWithoutCloseNotifyEndsOnlyABodyWhoseLengthAllowsIt) {
  TPeer peer(R"([[["request"],["send","HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nhello"],["close"]],)"
             R"([["request"],["send","HTTP/1.0 200 OK\r\n\r\nuntil the end"],["close"]],)"
             R"([["request"],["send","HTTP/1.0 200 OK\r\n"],["send","X-Filler: 0123456789012345678901234567890123456789\r\n",2000],["sleep",5]]])",
             localhost_);
  TClient c;
  const std::string url = "https://localhost:" + Port(peer.Port()) + "/x";
  try {
    c.http->Get(url);
    FAIL() << "no error";
  } catch (const EProtocolError& e) {
    EXPECT_STREQ(e.what(), "incomplete body");
  }
  EXPECT_EQ(c.http->Get(url), "until the end");
  EXPECT_TRUE(c.Logged("nfo>TLS ended without close_notify"));
  try {
    c.http->Get(url);
    FAIL() << "no error";
  } catch (const ESocketError& e) {
    EXPECT_STREQ(e.what(), "header block too long");
  }
  EXPECT_EQ(peer.Received().substr(0, 56), "GET /x HTTP/1.0\r\nConnection: close\r\nAccept: */*\r\nHost: l");
}

// --- Through a proxy: the CONNECT tunnel -------------------------------------------

TEST_F(HttpsNginx, RequestsGoThroughTinyproxysTunnelFromTheSettingOrTheEnvironment) {
  TTinyproxy proxy;
  TClient c;
  TgHTTPS& https = *c.http;
  https.Proxy = "127.0.0.1:" + Port(proxy.Port());
  EXPECT_EQ(https.Get(Url("localhost", "/index.html")), "<p>index</p>\n");
  EXPECT_NE(proxy.Log().find("CONNECT localhost:" + Port(nginx_->Port())), std::string::npos) << proxy.Log();
  EXPECT_TRUE(c.Logged("cmd>CONNECT localhost:"));

  https.Proxy.clear();
  ::setenv("http_proxy", "http://127.0.0.1:1/", 1);  // not for https
  EXPECT_EQ(https.Get(Url("127.0.0.1", "/index.html")), "<p>index</p>\n");
  EXPECT_EQ(https.Port, nginx_->Port());
  ::setenv("https_proxy", ("http://127.0.0.1:" + Port(proxy.Port())).c_str(), 1);
  EXPECT_EQ(https.Get(Url("127.0.0.1", "/index.html")), "<p>index</p>\n");
  EXPECT_EQ(https.Port, proxy.Port());

  TTinyproxy guarded("puser ppass");
  ::setenv("https_proxy", ("http://127.0.0.1:" + Port(guarded.Port())).c_str(), 1);
  try {
    https.Get(Url("127.0.0.1", "/index.html"));
    FAIL() << "no error";
  } catch (const EProtocolError& e) {
    EXPECT_EQ(e.Code(), 407);
  }
  ::setenv("https_proxy", ("http://puser:ppass@127.0.0.1:" + Port(guarded.Port())).c_str(), 1);
  EXPECT_EQ(https.Get(Url("127.0.0.1", "/index.html")), "<p>index</p>\n");
}

TEST_F(Https, TheConnectRequestCarriesOnlyTheAuthorityAndIsCheckedFirst) {
  TPeer proxy(R"([[["request"],["send","HTTP/1.0 403 Forbidden\r\n\r\n"],["close"]]])");
  TClient c;
  TgHTTPS& https = *c.http;
  https.Proxy = "http://pu:pp@127.0.0.1:" + Port(proxy.Port()) + "+relay";
  try {
    https.Get("https://user:secret@example.invalid:8443/private?q=1");
    FAIL() << "no error";
  } catch (const EProtocolError& e) {
    EXPECT_EQ(e.Code(), 403);
  }
  EXPECT_EQ(https.ReplyCode, 403);
  EXPECT_EQ(proxy.Received(),
            "CONNECT example.invalid:8443 HTTP/1.1\r\nHost: example.invalid:8443\r\nProxy-Authorization: Basic cHU6cHA=\r\n\r\n");
  EXPECT_TRUE(c.Logged("cmd>Proxy-Authorization"));
  EXPECT_FALSE(c.Logged("cHU6cHA="));

  // A host that would split the CONNECT line is refused before connecting.
  TPeer unused(kServeOnce);
  https.Proxy = "127.0.0.1:" + Port(unused.Port());
  EXPECT_THROW(https.Get("https://exa mple/"), EProtocolError);
  EXPECT_FALSE(https.Connected());
  EXPECT_EQ(unused.Received(), "");
}

}  // namespace

// The URL, Cookie, Response, HTTP, HTTPS and TCPSocket classes as scripts use
// them, run through the component against real servers on the loopback:
// nginx (plain and with TLS), tinyproxy and the scripted peer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "net/gSocket.h"
#include "tests/net/net_servers.h"
#include "tests/objects/core_scripts.h"

namespace {

using net_test::Fill;
using net_test::ReadWholeFile;
using net_test::TNginx;
using net_test::TPeer;
using net_test::TTempDir;
using net_test::WriteWholeFile;

// The base fixture runs a script through the component: Output returns what the script printed,
// and the tests also look at the separate entries in out and err. This layer only keeps the
// process environment from influencing the network classes under test.
class NetObjects : public core_test::ComponentScriptTest {
 protected:
  // Proxy settings inherited from the developer's shell or a build machine could send the loopback
  // requests elsewhere, and an inherited certificate file would change which servers HTTPS
  // accepts. Both are cleared before each test.
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "SSL_CERT_FILE"}) {
      ::unsetenv(name);
    }
  }
  // The HTTPS test sets this variable for the whole process, so it has to go again before another
  // test runs.
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }
};

// Each case builds a URL, may assign to one or more parts, and prints what can then be read back.
// Together they fix which parts follow an assignment and which keep their parsed value.
TEST_F(NetObjects, UrlPartsAreReadWrittenAndRebuiltOnTheirOwn) {
  struct Case {
    // Script statements followed by one final expression, separated by "; ". Only that last
    // expression is printed.
    std::string expression;
    std::string expected;
  };
  // Rules worth knowing before changing the parser: a user without a password is rebuilt as
  // "user:@", the host is lowercased when parsed but not when assigned, and a scheme's default
  // port is dropped (443 for https, 21 for ftp) while 8443 stays. Assigning host without a port
  // keeps the old one, so 'other' gives other:81. Assigning query leaves url unchanged, and
  // assigning path changes url but not dir, which still reads /a/.
  const Case cases[] = {
      {"u = new URL('http://user@Example.COM:8080/a/b/c.html?x=1#f'); [u.url, u.username, u.password, u.host, "
       "u.hostname, u.port, u.path, u.directory, u.filename, u.query].join('|')",
       "http://user:@example.com:8080/a/b/c.html?x=1|user||example.com:8080|example.com|8080|/a/b/c.html?x=1|"
       "/a/b/|c.html|?x=1"},
      {"u = new URL('https://h:443/p'); u.href", "https://h/p"},
      {"u = new URL('https://h:8443/p'); u.uri", "https://h:8443/p"},
      {"u = new URL('gopher://h:70/p'); u.url", "gopher://h:70/p"},
      {"u = new URL('http://u:pw@[::1]:81/x'); [u.user, u.pass, u.hostname, u.url].join('|')",
       "u|pw|::1|http://u:pw@[::1]:81/x"},
      {"u = new URL('http://h:81/p'); u.host = 'other'; u.host", "other:81"},
      {"u = new URL('http://h:81/p'); u.host = 'k:82'; u.url", "http://k:82/p"},
      {"u = new URL('http://h/p?q'); u.query = '?z'; u.search + ' ' + u.url", "?z http://h/p?q"},
      {"u = new URL('http://h/a/b'); u.path = '/c'; u.dir + ' ' + u.url", "/a/ http://h/c"},
      {"u = new URL(); u.scheme = 'HTTP'; u.hostname = 'H'; u.path = '/'; u.url", "HTTP://H/"},
      {"u = new URL('x'); u.url = 'ftp://f:21/d/'; [u.protocol, u.port, u.url].join('|')", "ftp|21|ftp://f/d/"},
  };
  for (const auto& c : cases) {
    const size_t last = c.expression.rfind("; ");
    EXPECT_EQ(Output(c.expression.substr(0, last + 2) + "print(" + c.expression.substr(last + 2) + ");"), c.expected)
        << c.expression;
  }
}

TEST_F(NetObjects, NewCookieAndResponseAreEmpty) {
  // A new cookie already has the path "/", while its domain is empty and its unset expiry date
  // falls in the year 1899.
  EXPECT_EQ(Output("c = new Cookie(1); print([c.path, c.domain, c.expires.getFullYear()].join('|'));"), "/||1899");
  // The loop counts enumerable keys. It must find none: code, text and cookie can be read but are
  // not listed, so a script that walks a response sees header names only.
  EXPECT_EQ(Output("r = new Response(); n = 0; for (k in r) n++; "
                   "print([r.code, r.text, r.cookie.path, n].join('|'));"),
            "0||/|0");
}

class NetObjectsNginx : public NetObjects {
 protected:
  // Each location is one redirect or cookie situation. nginx itself fills in $server_port when it
  // answers, so the absolute targets are right whichever port the server was given.
  NetObjectsNginx()
      : nginx_("    location = /moved { return 302 /page.txt; }\n"
               "    location = /absolute { return 301 http://127.0.0.1:$server_port/page.txt; }\n"
               "    location = /protocol-relative { return 302 //127.0.0.1:$server_port/page.txt; }\n"
               "    location = /login { add_header Set-Cookie \"sid=7; Path=/\"; return 302 /page.txt; }\n"
               "    location = /cookies { add_header Set-Cookie \"a=1; Path=/x/\"; "
               "add_header Set-Cookie \"b=2; Max-Age=60; HttpOnly\"; return 200 'ok'; }\n") {
    // These 11 bytes, newline included, are the length that the GET and HEAD checks expect.
    nginx_.Put("page.txt", "hello page\n");
  }
  // Replaces $BASE with the server's root address. Scripts write the slash of the path themselves,
  // as in $BASE/page.txt.
  std::string Script(const std::string& text) { return Fill(text, {{"$BASE", nginx_.Url("")}}); }
  // GoogleTest builds a new fixture object for every test, so each test has its own server, which
  // goes away with the fixture.
  TNginx nginx_;
};

TEST_F(NetObjectsNginx, GetHeadGetFileAndTheResponse) {
  TTempDir dir;
  const std::string file = dir / "got.txt";
  // One HTTP object is reused throughout to show what carries over between calls. HEAD still
  // reports a length of 11 although no body arrives. The failed GET of /missing throws and leaves
  // responseHeader as the previous successful call set it, which is why 200 is printed after the
  // error.
  EXPECT_EQ(Output(Script(R"(
    h = new HTTP();
    print(h.get('$BASE/page.txt'));
    r = h.responseHeader;
    print([r.code, r.text, r['content-type'], h.length].join('|'), "\n");
    names = []; for (k in r) names.push(k);
    print(names.join(',').indexOf('content-length') >= 0, names.join(',').indexOf('code') < 0, "\n");
    h.head('$BASE/page.txt');
    print(h.responseHeader.code, ' ', h.length, "\n");
    h.getFile('$BASE/page.txt', ')" + file + R"(');
    try { h.get('$BASE/missing'); } catch (e) { print(e, ' ', h.responseHeader.code, "\n"); }
  )")),
            "hello page\n200|OK|application/octet-stream|11\ntruetrue\n200 11\nESocketError 200\n");
  EXPECT_EQ(ReadWholeFile(file), "hello page\n");
  // An exception that the script catches must not be reported as an error of the run as well.
  EXPECT_EQ(err.size(), 0u);
}

TEST_F(NetObjectsNginx, RedirectsAndCookies) {
  // Redirects are not followed by default: a 302 is then an ordinary result, with its location
  // exactly as the server sent it, even in the form without a scheme. When they are followed, the
  // cookie set by the 302 of /login is still present beside the final 200. Two Set-Cookie headers
  // end up in one cookie object, whose domain falls back to the request's host, and set-cookie is
  // no longer a key of the response.
  EXPECT_EQ(Output(Script(R"(
    h = new HTTP();
    h.get('$BASE/moved');
    print(h.responseHeader.code, ' ', h.responseHeader.location, "\n");
    h.autoRedirect = true;
    print(h.get('$BASE/moved'));
    print(h.get('$BASE/absolute'));
    print(h.get('$BASE/protocol-relative'));
    h.autoRedirect = false;
    h.get('$BASE/protocol-relative');
    print(h.responseHeader.code, ' ', h.responseHeader.location, "\n");
    h.autoRedirect = true;
    h.get('$BASE/login');
    print(h.responseHeader.code, ' ', h.responseHeader.cookie.sid, "\n");
    h.get('$BASE/cookies');
    c = h.responseHeader.cookie;
    print([c.a, c.b, c.domain, h.responseHeader.hasKey('set-cookie')].join('|'), "\n");
  )")),
            "302 /page.txt\nhello page\nhello page\nhello page\n302 //127.0.0.1:" + std::to_string(nginx_.Port()) +
                "/page.txt\n200 7\n1|2|127.0.0.1|false\n");
}

TEST_F(NetObjectsNginx, ThroughTinyproxy) {
  net_test::TTinyproxy proxy;
  EXPECT_EQ(Output(Script("h = new HTTP(); h.proxy = '127.0.0.1:" + std::to_string(proxy.Port()) +
                          "'; print(h.get('$BASE/page.txt'));")),
            "hello page\n");
  // The page would look the same if the proxy setting were ignored, so only the proxy's own log
  // proves which way the request went.
  EXPECT_NE(proxy.Log().find("page.txt"), std::string::npos);
}

TEST_F(NetObjects, RequestHeadersAuthorisationAndPost) {
  // The backslashes are doubled because this text goes into the peer's script, where the peer
  // turns \r\n into real line ends.
  const std::string reply = "HTTP/1.0 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok";
  // The one connection programme has to serve all three requests below, each on a connection of
  // its own, since the peer closes after every reply.
  TPeer peer("[[[\"request\"], [\"send\", \"" + reply + "\"], [\"close\"]]]");
  const std::string base = "127.0.0.1:" + std::to_string(peer.Port());
  // Header values are sent only when they are strings, so '5' goes out and the number 5 does not.
  // A Host set by the script is overridden by the real target, and the user and password in the
  // URL become an Authorization header rather than part of the request line.
  EXPECT_EQ(Output(Fill(R"(
    h = new HTTP();
    h.requestHeader['X-One'] = '5';
    h.requestHeader['X-Five'] = 5;
    h.requestHeader['Host'] = 'evil.example';
    print(h.get('http://user:pw@$BASE/g'));
    h.requestHeader.removeKey('Host');
    print(h.post('http://$BASE/form', 'a=1&b=2'));
    h.requestHeader['Content-Type'] = 'application/json';
    print(h.post('http://$BASE/raw', '{"n": 1}'));
  )",
                        {{"$BASE", base}})),
            "okokok");
  const std::string got = peer.Received();
  EXPECT_NE(got.find("GET /g HTTP/1.0\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("X-One: 5\r\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("X-Five"), std::string::npos) << got;
  EXPECT_EQ(got.find("evil"), std::string::npos) << got;
  EXPECT_NE(got.find("Host: " + base + "\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("Authorization: Basic dXNlcjpwdw==\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("POST /form HTTP/1.0\r\n"), std::string::npos) << got;
  // The body a=1&b=2 is 7 bytes long.
  EXPECT_NE(got.find("Content-Length: 7\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("\r\n\r\na=1&b=2"), std::string::npos) << got;
  // Received holds all three requests one after another. Cutting at the last one keeps the earlier
  // form post from satisfying or spoiling the checks on content type and length. If the request is
  // absent, substr throws and the test fails.
  const std::string raw = got.substr(got.find("POST /raw HTTP/1.0\r\n"));
  EXPECT_NE(raw.find("Content-Type: application/json\r\n"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("x-www-form-urlencoded"), std::string::npos) << raw;
  EXPECT_NE(raw.find("Content-Length: 8\r\n"), std::string::npos) << raw;
  // The last 12 bytes are the 4 of the blank line that ends the headers and the 8 of the body, so
  // nothing may follow the body.
  EXPECT_EQ(raw.substr(raw.size() - 12), "\r\n\r\n{\"n\": 1}") << raw;
}

TEST_F(NetObjects, LowLevelModeAndDebugOutput) {
  // There is no Content-Length here, so the end of the body is marked by the peer closing the
  // connection.
  const std::string reply = "HTTP/1.0 201 Made\\r\\nX-Kind: test\\r\\n\\r\\nfirst\\r\\nsecond block";
  TPeer peer("[[[\"request\"], [\"line\"], [\"line\"], [\"send\", \"" + reply + "\"], [\"close\"]]]");
  // In this mode the script drives each step itself: request sends, writeln adds to the same
  // connection, and response reads just the status line and headers. The body stays for the read
  // calls: readln takes "first" without its line end, read(6) takes "second", and read() takes "
  // block" up to the close.
  EXPECT_EQ(Output(Fill(R"(
    h = new HTTP();
    h.request('PUT', '$URL', 'body');
    h.writeln('extra');
    h.writeln();
    h.response();
    print(h.responseHeader.code, h.responseHeader.text, h.responseHeader['x-kind'], "\n");
    a = h.readln(); b = h.read(6); c = h.read();
    print(a + '|' + b + '|' + c + "\n");
    h.disconnect();
  )",
                        {{"$URL", peer.Url("/put")}})),
            "201Madetest\nfirst|second| block\n");
  const std::string got = peer.Received();
  EXPECT_NE(got.find("PUT /put HTTP/1.0\r\n"), std::string::npos) << got;
  // writeln('extra') follows the body directly and ends in CRLF; writeln() without an argument
  // sends a bare CRLF.
  EXPECT_NE(got.find("\r\n\r\nbodyextra\r\n\r\n"), std::string::npos) << got;

  // With debug on, each log message is an output entry of its own.
  TPeer quiet("[[[\"request\"], [\"send\", \"HTTP/1.0 200 OK\\r\\n\\r\\nx\"], [\"close\"]]]");
  Output("h = new HTTP(); h.get('" + quiet.Url() + "'); print('done');");
  // The single entry is the script's own print, which gives the baseline for the run with debug
  // on.
  EXPECT_EQ(out.size(), 1u);
  Output("h = new HTTP(); h.debug = true; h.get('" + quiet.Url() + "'); print('done');");
  EXPECT_GT(out.size(), 2u);
  EXPECT_EQ(out.back(), "done");
}

TEST_F(NetObjects, EveryFailureIsTheMethodsFixedMessage) {
  // Nothing listens on a port that was just found free, so connecting there is refused at once
  // instead of waiting for a time limit.
  const std::string refused = "http://127.0.0.1:" + std::to_string(net_test::FreePort()) + "/";
  // This peer takes the request and then stays silent, so only the client's own timeout of 1
  // second can end the call.
  TPeer stalling("[[[\"request\"], [\"sleep\", 25]]]");
  struct Case {
    std::string call;
    std::string message;
  };
  // The message depends on the method alone, never on the cause, and getFile reports itself as
  // get. In the case with two sockets, s.port must name the port actually bound, or t would not
  // collide with it.
  const Case cases[] = {
      {"new HTTP().get('" + refused + "')", "HTTP.get error"},
      {"new HTTP().getFile('" + refused + "', cd + '/f')", "HTTP.get error"},
      {"new HTTP().post('" + refused + "', 'x')", "HTTP.post error"},
      {"new HTTP().head('" + refused + "')", "HTTP.head error"},
      {"new HTTP().request('GET', '" + refused + "')", "HTTP.request error"},
      {"new HTTP().write('x')", "HTTP.write error"},
      {"new HTTP().writeln()", "HTTP.writeln error"},
      {"new HTTP().connect()", "HTTP.connect error"},
      // Nothing to read from before a request.
      {"new HTTP().response()", "HTTP.response error"},
      {"new HTTP().read()", "HTTP.read error"},
      {"new HTTP().read(4)", "HTTP.read error"},
      {"new HTTP().readln()", "HTTP.readln error"},
      {"new HTTP().capture(cd + '/f')", "HTTP.capture error"},
      {"h = new HTTP(); h.timeout = 1; h.get('" + stalling.Url() + "')", "HTTP.get error"},
      {"new HTTP().get('https://127.0.0.1:1/')", "HTTP.get error"},
      {"new HTTPS().get('" + refused + "x')", "HTTPS.get error"},
      {"new HTTPS().getFile('" + refused + "x', cd + '/f')", "HTTPS.get error"},
      {"new HTTPS().post('" + refused + "x', 'x')", "HTTPS.post error"},
      {"new HTTPS().head('" + refused + "x')", "HTTPS.head error"},
      {"new HTTPS().request('GET', '" + refused + "x')", "HTTPS.request error"},
      {"new HTTPS().connect()", "HTTPS.connect error"},
      {"new HTTPS().response()", "HTTPS.response error"},
      {"new HTTPS().read()", "HTTPS.read error"},
      {"new HTTPS().readln()", "HTTPS.readln error"},
      {"new HTTPS().capture(cd + '/f')", "HTTPS.capture error"},
      {"new TCPSocket().connect()", "TCPSocket.connect error"},
      {"new TCPSocket().write('x')", "TCPSocket.write error"},
      {"new TCPSocket().writeln()", "TCPSocket.writeln error"},
      {"new TCPSocket().abort()", "TCPSocket.abort error"},
      {"new TCPSocket().read()", "TCPSocket.read error"},
      {"new TCPSocket().readln()", "TCPSocket.readln error"},
      {"new TCPSocket().capture(cd + '/f')", "TCPSocket.capture error"},
      {"new TCPSocket().sendFile(cd + '/present')", "TCPSocket.sendFile error"},
      {"s = new TCPSocket(); s.bind(); s.readln()", "TCPSocket.readln error"},
      {"s = new TCPSocket(); s.bind(); t = new TCPSocket(); t.port = s.port; t.bind()", "TCPSocket.bind error"},
      {"new TCPSocket().accept()", "TCPSocket.accept error"},
      {"new TCPSocket(1)", "TCPSocket.create error"},
  };
  TTempDir dir;
  // The file exists, so sendFile in the table can fail only for want of a connection.
  WriteWholeFile(dir / "present", "bytes");
  const auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    // The script prints nothing, so the result starts with the "|" that stands before the text of
    // an uncaught exception.
    EXPECT_EQ(Output("cd = '" + dir.Path() + "'; " + c.call + ";"), "|Exception: ESocketError => " + c.message + "\n")
        << c.call;
  }
  // Short of the stalling peer's 25 s and of the default time limit of 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // A failed read or capture leaves no file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  // HTTPS writes nothing of its own: write is no member of it.
  EXPECT_NE(Output("new HTTPS().write('x');").find("ENameError"), std::string::npos);
}

TEST_F(NetObjects, TcpSocketClientLinesBlocksCaptureAndSendFile) {
  TTempDir dir;
  const std::string captured = dir / "captured.txt";
  const std::string source = dir / "source.txt";
  WriteWholeFile(source, "file body\n");
  // One programme for each of the script's four connections, in order. The first sends lines ended
  // by CRLF, by CR and by LF, and splits one CRLF across two sends with a pause between. The late
  // LF must be taken as part of the CR before it; otherwise an empty line would appear between
  // "three" and "four".
  TPeer peer(
      "[[[\"send\", \"one\\r\\ntwo\\rthree\\r\"], [\"sleep\", 0.2], [\"send\", \"\\nfour\\n\"], [\"echo\"], "
      "[\"send\", \"block1234\"], [\"close\"]],"
      " [[\"send\", \"all of it\"], [\"close\"]],"
      " [[\"drain\"]],"
      " [[\"sleep\", 10]]]");
  // read() without a size runs until the peer closes, after which isConnected is false. A read
  // that times out throws but keeps the connection, whereas abort throws and drops it. Sending a
  // missing file raises no error, and 65536, one above the highest port, reads back as 0.
  EXPECT_EQ(Output(Fill(R"(
    s = new TCPSocket();
    s.host = '127.0.0.1'; s.port = $PORT;
    s.connect();
    a = s.readln(); b = s.readln(); c = s.readln(); d = s.readln();
    print(a + '|' + b + '|' + c + '|' + d + "\n");
    s.writeln('ping');
    a = s.readln(); b = s.read(5); c = s.read();
    print(a + ' ' + b + ' ' + c + ' ' + s.isConnected() + "\n");
    s.disconnect();
    s.connect(); s.capture('$CAPTURED'); s.disconnect();
    s.connect(); s.sendFile('$SOURCE'); s.sendFile('$SOURCE.missing'); s.write('tail'); s.disconnect();
    s.connect(); s.timeout = 1;
    try { s.read(); } catch (e) { print(e, ' ', s.isConnected(), "\n"); }
    try { s.abort(); } catch (e) { print(e, ' ', s.isConnected(), "\n"); }
    s.port = 65536; print(s.port, "\n");
  )",
                        {{"$PORT", std::to_string(peer.Port())}, {"$CAPTURED", captured}, {"$SOURCE", source}})),
            "one|two|three|four\nping block 1234 false\nESocketError true\nESocketError false\n0\n");
  EXPECT_EQ(ReadWholeFile(captured), "all of it");
  // The two texts are adjacent, which shows that the missing file put nothing on the wire.
  EXPECT_NE(peer.Received().find("file body\ntail"), std::string::npos) << peer.Received();
}

TEST_F(NetObjects, TcpSocketServerAcceptsAPythonClient) {
  // Chosen before the thread starts, because both the script and the client need to know it.
  const uint16_t port = net_test::FreePort();
  TTempDir dir;
  std::string printed;
  // accept blocks until a client arrives, so the script runs on its own thread. It writes printed,
  // which may be read only after join.
  std::thread server([&] {
    // The accepted socket does not carry the client's address: host is empty and port is 0, hence
    // the two spaces in "true  0 120". The 120 is its timeout.
    printed = Output(Fill(R"(
      s = new TCPSocket(); s.port = $PORT; s.bind();
      busy = new TCPSocket(); busy.port = $PORT;
      try { busy.bind(); } catch (e) { print('in use ', e, "\n"); }
      c = s.accept();
      print(c.isConnected(), ' ', c.host, ' ', c.port, ' ', c.timeout, "\n");
      print(c.readln(), "\n");
      c.writeln('hi there');
      c.disconnect(); s.disconnect();
    )",
                          {{"$PORT", std::to_string(port)}}));
  });
  // A probe would be the connection accept takes: the client itself tries
  // until the script listens.
  const std::string record = dir / "client";
  bool served = false;
  // Up to 200 tries with 25 ms between them give the script about 5 seconds to start listening,
  // plus the time the tries take.
  for (int i = 0; i < 200 && !served; ++i) {
    served = net_test::RunToEnd(net_test::PeerClient(port, "[[[\"send\", \"hello\\n\"], [\"line\"]]]", record));
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // An EXPECT rather than an ASSERT, because returning here with the thread still joinable would
  // terminate the whole process.
  EXPECT_TRUE(served);
  server.join();
  EXPECT_EQ(printed, "in use ESocketError\ntrue  0 120\nhello\n");
  // The client records the line as it came, showing that writeln ends a line with CRLF.
  EXPECT_EQ(ReadWholeFile(record), "hi there\r\n");
}

// Listing the directory opens a descriptor that is counted too. It is there in every call, so
// differences between two counts stay exact. This needs Linux's /proc.
size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

TEST_F(NetObjects, ATcpSocketServerScriptServesAThousandConnectionsInARow) {
  constexpr int kConnections = 1000;
  const uint16_t port = net_test::FreePort();
  // Taken before the thread and the sockets exist, so that the final count can be compared with
  // it.
  const size_t before = OpenDescriptors();
  std::string printed;
  std::thread server([&] {
    // Connections are handled strictly one after another, and the client loop below numbers its
    // messages the same way, so the nth ping has to meet the nth accept.
    printed = Output(Fill(R"(
      s = new TCPSocket(); s.port = $PORT; s.bind();
      served = 0;
      for (i = 0; i < $COUNT; i++) {
        c = s.accept(); c.timeout = 5;
        if (c.readln() == 'ping ' + i) served++;
        c.writeln('pong ' + i);
        c.disconnect();
      }
      s.disconnect();
      print(served);
    )",
                          {{"$PORT", std::to_string(port)}, {"$COUNT", std::to_string(kConnections)}}));
  });
  // Every client is bounded by its timeout, so that a script that stopped
  // early cannot hold the test.
  int answered = 0;
  for (int i = 0; i < kConnections; ++i) {
    // Declared inside the loop, so each client is destroyed before the next one starts and before
    // descriptors are counted again.
    TgSocket client(65536);
    client.Host = "127.0.0.1";
    client.Port = port;
    client.Timeout = 5;
    try {
      // The first client tries until the script listens.
      for (int attempt = 0;; ++attempt) {
        try {
          client.Connect();
          break;
        } catch (const ESocketError&) {
          // Only the first client may find nobody listening yet. For a later one a refused
          // connection is a real failure, so it is rethrown at once, as it is after 200 waits of
          // 25 ms.
          if (i > 0 || attempt == 200) throw;
          std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
      }
      client.WriteLine("ping " + std::to_string(i));
      // A client that fails is simply not counted, and the loop goes on, so that the thread is
      // always joined and the shortfall shows in the total.
      if (client.ReadLine() == "pong " + std::to_string(i)) ++answered;
    } catch (const EgSocket&) {
    }
  }
  server.join();
  EXPECT_EQ(answered, kConnections);
  EXPECT_EQ(printed, std::to_string(kConnections));
  // One descriptor left open per connection, on either side, would show up here as 1000 too many.
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(NetObjects, HttpsAgainstNginxWithATestAuthority) {
  net_test::TTestPki pki;
  pki.MakeAuthority("ca");
  pki.MakeAuthority("stranger");
  // The certificate is signed by "ca" and covers both names of the loopback host. The authority
  // "stranger" has no part in it.
  TNginx nginx("", pki.Issue("server", "DNS:localhost,IP:127.0.0.1", 2, "ca"));
  nginx.Put("page.txt", "secure page\n");
  const std::string script = "h = new HTTPS(); print(h.get('" + nginx.Url("/page.txt") + "')); print(h.responseHeader.code);";
  ::setenv("SSL_CERT_FILE", pki.Authority("ca").Certificate.c_str(), 1);
  // Server, certificate and script are the same in both runs. Only the trusted authority changes,
  // so the second failure can come from nothing but the certificate check, and it shows that the
  // variable is read anew within one process.
  EXPECT_EQ(Output(script), "secure page\n200");
  ::setenv("SSL_CERT_FILE", pki.Authority("stranger").Certificate.c_str(), 1);
  EXPECT_EQ(Output(script), "|Exception: ESocketError => HTTPS.get error\n");
}

}  // namespace

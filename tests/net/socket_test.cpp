// The TCP socket against real peers on the loopback: line ends across
// receives, the bounds a peer cannot pass, receive sizes, time limits,
// refused connections, listening and accepting, capture into a file and
// sending.
#include "net/gSocket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/net/net_servers.h"

namespace {

using namespace net_test;

std::unique_ptr<TgSocket> ConnectedTo(uint16_t port, int timeout = 5) {
  auto socket = std::make_unique<TgSocket>(65536);
  socket->Host = "127.0.0.1";
  socket->Port = port;
  socket->Timeout = timeout;
  socket->Connect();
  return socket;
}

TEST(Socket, ALineEndsAtTheFirstCrOrLfAndCrLfIsOneEndAcrossReceives) {
  TPeer peer(R"([[["send","abc\ndef\r\n"],["send","ghi\r"],["sleep",0.2],["send","\njkl\n"],
                 ["send","m\r\r\nn\r"],["sleep",0.2],["send","\n"],["sleep",0.2],["send","\nxyz"],["close"]]])");
  auto socket = ConnectedTo(peer.Port());
  const std::vector<std::string> expected = {"abc", "def", "ghi", "jkl", "m", "", "n", "", "xyz"};
  for (const std::string& line : expected) EXPECT_EQ(socket->ReadLine(), line);
  EXPECT_EQ(socket->Handle(), -1);
  EXPECT_TRUE(socket->Connected());
  EXPECT_FALSE(socket->IsConnected());
  EXPECT_TRUE(socket->IsAtEnd());
  EXPECT_EQ(socket->ReadLine(), "");
}

TEST(Socket, TheHeadLeftAfterALineStaysForTheNextRead) {
  TPeer peer(R"([[["send","HTTP/1.0 200 OK\r\n\r"],["sleep",0.2],["send","\nbody\r\nmore"],["close"]]])");
  auto socket = ConnectedTo(peer.Port());
  EXPECT_EQ(socket->ReadLine(), "HTTP/1.0 200 OK");
  EXPECT_EQ(socket->ReadLine(), "");
  // The LF of the block's last CR LF came late; it is not part of the body.
  EXPECT_EQ(socket->Read(-1), "body\r\nmore");
}

TEST(Socket, ReceiveSizesZeroAndNegativeReadNothing) {
  TPeer peer(R"([[["send","abcdef"],["sleep",0.3],["send","ghi"],["close"]]])");
  auto socket = ConnectedTo(peer.Port());
  EXPECT_EQ(socket->Read(0), "");
  EXPECT_EQ(socket->Read(-7), "");
  EXPECT_TRUE(socket->IsConnected());
  EXPECT_EQ(socket->Read(4), "abcd");
  EXPECT_EQ(socket->Read(-1), "efghi");
  EXPECT_EQ(socket->Read(10), "");
}

TEST(Socket, APeerCannotHoldALineForeverNorMakeItEndless) {
  {
    // One byte every 0.3 s: every receive is in time, the line (9 s) is not.
    TPeer peer(R"([[["trickle","abcdefghijklmnopqrstuvwxyz123\n",0.3]]])");
    auto socket = ConnectedTo(peer.Port(), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(socket->ReadLine(), ESocketTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_TRUE(socket->TimedOut);
  }
  {
    TPeer peer(R"([[["send","x",1100000],["sleep",5]]])");
    auto socket = ConnectedTo(peer.Port());
    try {
      socket->ReadLine();
      FAIL() << "no error";
    } catch (const ESocketError& e) {
      EXPECT_STREQ(e.what(), "line too long");
    }
  }
}

TEST(Socket, AReadWithoutDataEndsAfterTheTimeoutAndTheConnectionStaysOpen) {
  // Late by a margin that a loaded machine cannot eat.
  TPeer peer(R"([[["sleep",3],["send","late"],["close"]]])");
  auto socket = ConnectedTo(peer.Port(), 1);
  try {
    socket->Read(-1);
    FAIL() << "no time-out";
  } catch (const ESocketTimeout& e) {
    EXPECT_STREQ(e.what(), "socket timeout");
  }
  EXPECT_TRUE(socket->IsConnected());
  socket->Timeout = 5;
  EXPECT_EQ(socket->Read(-1), "late");
}

TEST(Socket, OnWaitingCanEndAWaitEarly) {
  TPeer peer(R"([[["sleep",10]]])");
  auto socket = ConnectedTo(peer.Port(), 30);
  int slices = 0;
  socket->OnWaiting = [&slices](TgSocket&, bool& stop) { stop = ++slices == 2; };
  EXPECT_THROW(socket->ReadLine(), ESocketTimeout);
  EXPECT_EQ(slices, 2);
}

TEST(Socket, ConnectFailuresCarryTheWindowsSocketsCode) {
  TgSocket socket(65536);
  socket.Host = "127.0.0.1";
  socket.Port = FreePort();
  try {
    socket.Connect();
    FAIL() << "connected";
  } catch (const ESocketError& e) {
    EXPECT_STREQ(e.what(), "socket error no.10061");
    EXPECT_EQ(e.Code(), 10061);
  }
  EXPECT_EQ(socket.LastErrorCode, 10061u);
  EXPECT_FALSE(socket.Connected());

  std::vector<std::string> log;
  socket.OnLog = [&log](TgSocket&, const std::string& message) { log.push_back(message); };
  socket.Host = "";
  try {
    socket.Connect();
    FAIL() << "connected";
  } catch (const ETCPIPError& e) {
    EXPECT_STREQ(e.what(), "not found ");
  }
  ASSERT_EQ(log.size(), 1u);  // the lookup's start is a level 4 message
  EXPECT_EQ(log[0].substr(0, 4), "err>");
}

// A socket whose lookups give a list of addresses of the test's choosing,
// each with its own port: what a name with several addresses gives.
class TListedSocket : public TgSocket {
 public:
  explicit TListedSocket(const std::vector<std::pair<std::string, uint16_t>>& addresses) : TgSocket(65536) {
    for (const auto& [text, port] : addresses) {
      uint32_t error = 0;
      for (const TSocketAddress& a : ResolveHost(text, port, error)) addresses_.push_back(a);
    }
    Host = "several.test";
  }

 protected:
  std::vector<TSocketAddress> LookUp(const std::string&, uint16_t, uint32_t& error) override {
    error = addresses_.empty() ? 11001 : 0;
    return addresses_;
  }

 private:
  std::vector<TSocketAddress> addresses_;
};

// A loopback listener whose backlog is full, so that a connect to it gets no
// answer at all; Port() is 0 where the system answers anyway.
class TSilentListener {
 public:
  TSilentListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    // The one connection the queue holds, then a probe that must hang.
    for (int i = 0; i < 2; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address);
      pollfd entry{c, POLLOUT, 0};
      const bool answered = ::poll(&entry, 1, 300) > 0;
      fillers_.push_back(c);
      if (i == 1 && !answered) port_ = ntohs(address.sin_port);
    }
  }
  ~TSilentListener() {
    for (int c : fillers_) ::close(c);
    ::close(listener_);
  }
  uint16_t Port() const { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  uint16_t port_ = 0;
};

TEST(Socket, ConnectTriesEveryAddressInOrderWithinTheTimeout) {
  TgSocket server(65536);
  server.BindAddress = "127.0.0.1";
  server.Listen();
  const uint16_t closed = FreePort();
  // Nothing listens on ::1 at the server's port: what "localhost" gives first
  // on many systems while the server listens on IPv4 only.
  std::vector<std::string> log;
  TListedSocket client({{"::1", server.Port}, {"127.0.0.1", closed}, {"127.0.0.1", server.Port}});
  client.Timeout = 5;
  client.OnLog = [&log](TgSocket&, const std::string& message) { log.push_back(message.substr(0, 4)); };
  client.Connect();
  EXPECT_EQ(client.RemoteAddress, "127.0.0.1");
  EXPECT_EQ(client.PeerAddress.Port(), server.Port);
  EXPECT_EQ(log, (std::vector<std::string>{"suc>", "err>", "err>", "suc>"}));
  client.WriteLine("first try");
  auto connection = TgSocket::CreateForHandle(server.Accept(), 65536);
  connection->Timeout = 5;
  EXPECT_EQ(connection->ReadLine(), "first try");

  TListedSocket refused({{"::1", closed}, {"127.0.0.1", closed}});
  try {
    refused.Connect();
    FAIL() << "connected";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.Code(), 10061);
  }
  EXPECT_FALSE(refused.Connected());
  EXPECT_EQ(refused.Handle(), -1);
}

TEST(Socket, AnAddressThatDoesNotAnswerLeavesTimeForTheNext) {
  TSilentListener silent;
  if (silent.Port() == 0) GTEST_SKIP() << "this system answers connections beyond a listener's backlog";
  TgSocket server(65536);
  server.BindAddress = "127.0.0.1";
  server.Listen();

  TListedSocket client({{"127.0.0.1", silent.Port()}, {"127.0.0.1", server.Port}});
  client.Timeout = 4;
  const auto start = std::chrono::steady_clock::now();
  client.Connect();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_EQ(client.PeerAddress.Port(), server.Port);

  // Alone it takes the whole time limit, and the failure is a time-out.
  TListedSocket lonely({{"127.0.0.1", silent.Port()}});
  lonely.Timeout = 1;
  const auto begin = std::chrono::steady_clock::now();
  try {
    lonely.Connect();
    FAIL() << "connected";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.Code(), 10060);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(6));

  // A wait that OnWaiting ends is not taken for a reason to try the next.
  TListedSocket stopped({{"127.0.0.1", silent.Port()}, {"127.0.0.1", server.Port}});
  stopped.Timeout = 10;
  stopped.OnWaiting = [](TgSocket&, bool& stop) { stop = true; };
  EXPECT_THROW(stopped.Connect(), ESocketError);
  EXPECT_FALSE(stopped.Connected());
}

TEST(Socket, ReadsOfASocketThatIsNotConnectedAreErrors) {
  TTempDir dir;
  const std::string file = dir / "kept";
  WriteWholeFile(file, "old");
  auto expectNotConnected = [&file](TgSocket& socket) {
    for (int64_t size : {int64_t{-1}, int64_t{5}}) {
      try {
        socket.Read(size);
        ADD_FAILURE() << "read " << size;
      } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), 10057);
      }
    }
    EXPECT_THROW(socket.ReadLine(), ESocketError);
    EXPECT_THROW(socket.CaptureToFile(file), ESocketError);
    EXPECT_EQ(socket.Read(0), "");
  };
  TgSocket never(65536);
  expectNotConnected(never);

  // A peer that closed gives the end of its bytes; after a disconnect there
  // is no connection to read from.
  TPeer peer(R"([[["send","bye"],["close"]]])");
  auto socket = ConnectedTo(peer.Port());
  EXPECT_EQ(socket->Read(-1), "bye");
  EXPECT_EQ(socket->ReadLine(), "");
  socket->Disconnect();
  expectNotConnected(*socket);
  EXPECT_EQ(ReadWholeFile(file), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(Socket, ListensAcceptsAndWrapsOnlyHandlesItAccepted) {
  TgSocket server(65536);
  server.BindAddress = "127.0.0.1";
  server.Listen();
  ASSERT_NE(server.Port, 0);

  TTempDir dir;
  TProcess client(PeerClient(server.Port, R"([[["send","hello\n"],["line"]]])", dir / "record"));
  const int handle = server.Accept();
  ASSERT_GE(handle, 0);
  EXPECT_THROW(TgSocket::CreateForHandle(0, 65536), ESocketError);
  auto connection = TgSocket::CreateForHandle(handle, 65536);
  EXPECT_THROW(TgSocket::CreateForHandle(handle, 65536), ESocketError);
  EXPECT_TRUE(connection->IsConnected());
  EXPECT_EQ(connection->Timeout, 120);
  EXPECT_EQ(connection->RemoteAddress, "127.0.0.1");
  EXPECT_EQ(connection->ReadLine(), "hello");
  connection->WriteLine("world");
  connection->Disconnect();
  for (int i = 0; i < 200 && ReadWholeFile(dir / "record").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ReadWholeFile(dir / "record"), "world\r\n");

  TgSocket second(65536);
  second.BindAddress = "127.0.0.1";
  second.Port = server.Port;
  try {
    second.Listen();
    FAIL() << "bound twice";
  } catch (const EBindError& e) {
    EXPECT_STREQ(e.what(), "WSAEADDRINUSE");
  }
}

size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

TEST(Socket, AServerAcceptsAThousandConnectionsInARowWithoutLeakingHandles) {
  TgSocket server(65536);
  server.BindAddress = "127.0.0.1";
  server.Listen();
  const size_t before = OpenDescriptors();
  for (int i = 0; i < 1000; ++i) {
    TgSocket client(65536);
    client.Host = "127.0.0.1";
    client.Port = server.Port;
    client.Timeout = 5;
    client.Connect();
    client.WriteLine("ping " + std::to_string(i));
    auto connection = TgSocket::CreateForHandle(server.Accept(), 65536);
    ASSERT_EQ(connection->ReadLine(), "ping " + std::to_string(i));
    connection->WriteLine("pong");
    ASSERT_EQ(client.ReadLine(), "pong");
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(Socket, IPv6AndHandlesAbove1023) {
  // Fill the low descriptors so that the sockets get high ones.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 1200) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1200);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  std::vector<int> fillers;
  for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0 && fd < 1100;
       fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    fillers.push_back(fd);
  }
  TgSocket server(65536);
  server.BindAddress = "::1";
  server.Listen();
  EXPECT_GT(server.Handle(), 1023);
  TgSocket client(65536);
  client.Host = "::1";
  client.Port = server.Port;
  client.Timeout = 5;
  client.Connect();
  EXPECT_EQ(client.RemoteAddress, "::1");
  auto connection = TgSocket::CreateForHandle(server.Accept(), 65536);
  connection->Timeout = 5;
  client.Write("over six\r\n");
  EXPECT_EQ(connection->ReadLine(), "over six");
  for (int fd : fillers) ::close(fd);
}

TEST(Socket, CaptureReplacesTheFileOnlyWhenTheTransferEndsWell) {
  TTempDir dir;
  const std::string target = dir / "capture.bin";
  WriteWholeFile(target, "old");
  const std::string big(300000, 'z');
  {
    TPeer peer(R"([[["send","partial"],["sleep",10]]])");
    auto socket = ConnectedTo(peer.Port(), 1);
    EXPECT_THROW(socket->CaptureToFile(target), ESocketTimeout);
  }
  EXPECT_EQ(ReadWholeFile(target), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  {
    TPeer peer(R"([[["send","z",300000],["close"]]])");
    auto socket = ConnectedTo(peer.Port());
    socket->CaptureToFile(target);
  }
  EXPECT_EQ(ReadWholeFile(target), big);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(Socket, SendsEveryByteAndAGonePeerIsAnErrorNotASignal) {
  {
    TPeer peer(R"([[["drain"]]])");
    auto socket = ConnectedTo(peer.Port());
    const std::string big(5 << 20, 'q');
    EXPECT_EQ(socket->Write(big), big.size());
    EXPECT_EQ(socket->Write(""), 0u);
    TTempDir dir;
    WriteWholeFile(dir / "f", "file bytes");
    socket->SendFile(dir / "f");
    socket->SendFile(dir / "missing");
    socket->Disconnect();
    // The peer records what it got at its own pace: half a minute at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && peer.Received().size() < big.size() + 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(peer.Received(), big + "file bytes");
  }
  {
    TPeer peer(R"([[["close"]]])");
    auto socket = ConnectedTo(peer.Port());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_THROW(
        for (int i = 0; i < 100; ++i) {
          socket->Write(std::string(65536, 'x'));
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        ESocketError);
  }
}

TEST(Socket, TransactCollectsTheReplyBlock) {
  TPeer peer(R"([[["line"],["send","250-one\r\n250 two\r\n\r\n"],["sleep",1]]])");
  auto socket = ConnectedTo(peer.Port());
  EXPECT_EQ(socket->Transact("EHLO x"), "250-one\r\n250 two\r\n\r\n");
  EXPECT_EQ(socket->LastReply, "250-one\r\n250 two\r\n\r\n");
}

}  // namespace

// A TCPSocket server script that accepts connections in a row, each a short
// line exchange, against clients of this program: the time it took and the
// server's resident size as the connections go, which must stay flat, and
// its peak.
//   accept_bench [CONNECTIONS]     default 1000
// The script runs in a child process of its own, so that the sizes are the
// server's alone.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/Jorvel.h"
#include "net/gSocket.h"

namespace {

const char* const kScript = R"(
  s = new TCPSocket(); s.port = 0; s.bind();
  print(s.port + "\n");
  count = parseInt(args[0]);
  served = 0;
  for (i = 0; i < count; i++) {
    c = s.accept(); c.timeout = 5;
    if (c.readln() == 'ping ' + i) served++;
    c.writeln('pong ' + i);
    c.disconnect();
  }
  s.disconnect();
  print(served + "\n");
)";

// A size line of /proc/PROCESS/status ("VmRSS:"), in KB; -1 when absent.
long StatusKilobytes(const std::string& process, const std::string& name) {
  std::ifstream status("/proc/" + process + "/status");
  std::string key;
  while (status >> key) {
    long value = 0;
    if (key == name && status >> value) return value;
  }
  return -1;
}

// The child: runs the script, its output into the pipe; it stays until the
// other pipe closes, so that its size can be read to the last connection.
[[noreturn]] void Serve(int out, int stay, int connections) {
  TJorvel jorvel;
  auto write = [out](TJorvel&, const std::string& text) {
    if (::write(out, text.data(), text.size()) < 0) ::_exit(3);
  };
  jorvel.SetOnStdout(write);
  jorvel.SetOnStderr(write);
  if (!jorvel.Compile(kScript)) ::_exit(2);
  jorvel.RunValues({std::to_string(connections)});
  char c = 0;
  while (::read(stay, &c, 1) > 0) {
  }
  ::_exit(0);
}

std::string ReadLineFrom(int in) {
  std::string line;
  char c = 0;
  while (::read(in, &c, 1) == 1 && c != '\n') {
    if (c != '\r') line += c;
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const int connections = argc > 1 ? std::stoi(argv[1]) : 1000;
  int pipeFds[2] = {-1, -1};
  int stayFds[2] = {-1, -1};
  if (::pipe(pipeFds) != 0 || ::pipe(stayFds) != 0) return 1;
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    ::close(stayFds[1]);
    Serve(pipeFds[1], stayFds[0], connections);
  }
  ::close(pipeFds[1]);
  ::close(stayFds[0]);
  const std::string portText = ReadLineFrom(pipeFds[0]);
  if (portText.empty() || portText.find_first_not_of("0123456789") != std::string::npos) {
    std::fprintf(stderr, "accept_bench: the server script said \"%s\"\n", portText.c_str());
    return 1;
  }
  const auto port = static_cast<uint16_t>(std::stoi(portText));

  std::vector<std::pair<int, long>> sizes;
  int answered = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < connections; ++i) {
    TgSocket client(65536);
    client.Host = "127.0.0.1";
    client.Port = port;
    client.Timeout = 5;
    try {
      client.Connect();
      client.WriteLine("ping " + std::to_string(i));
      if (client.ReadLine() == "pong " + std::to_string(i)) ++answered;
    } catch (const EgSocket& e) {
      std::fprintf(stderr, "accept_bench: connection %d: %s\n", i, e.what());
    }
    const int done = i + 1;
    if (done == 1 || done == 10 || done % (connections >= 10 ? connections / 10 : 1) == 0) {
      sizes.emplace_back(done, StatusKilobytes(std::to_string(child), "VmRSS:"));
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string served = ReadLineFrom(pipeFds[0]);
  const long resident = StatusKilobytes(std::to_string(child), "VmRSS:");
  const long peak = StatusKilobytes(std::to_string(child), "VmHWM:");
  ::close(stayFds[1]);
  int status = 0;
  ::waitpid(child, &status, 0);

  std::printf("%d connections in %.3f s (%.0f per second), %d answered, the script served %s\n", connections, seconds,
              connections / seconds, answered, served.c_str());
  std::printf("server resident KB after");
  for (const auto& [count, kilobytes] : sizes) std::printf(" %d: %ld", count, kilobytes);
  std::printf("\nserver at the end of the run %ld KB, peak %ld KB\n", resident, peak);
  return answered == connections ? 0 : 1;
}

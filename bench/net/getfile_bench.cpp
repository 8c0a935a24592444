// Fetches one URL into a file with the HTTP client's GetFile (or into memory
// with Get), an https URL with the HTTPS client, and prints the seconds it
// took, the rate, the peak memory and the processor time of the process:
// the figures bench/net/run.sh sets beside curl's.
//   getfile_bench URL FILE     GetFile
//   getfile_bench URL -        Get, the body kept in a string
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <memory>

#include "net/gSocketHttps.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: getfile_bench URL FILE|-\n");
    return 2;
  }
  const std::string url = argv[1];
  const std::string file = argv[2];
  std::unique_ptr<TgHTTP> client =
      url.rfind("https:", 0) == 0 ? std::make_unique<TgHTTPS>(65536) : std::make_unique<TgHTTP>(65536);
  TgHTTP& http = *client;
  const auto start = std::chrono::steady_clock::now();
  int64_t bytes = 0;
  try {
    if (file == "-") {
      bytes = static_cast<int64_t>(http.Get(url).size());
    } else {
      http.GetFile(url, file);
      bytes = http.ContentLength;
    }
  } catch (const EgSocket& e) {
    std::fprintf(stderr, "getfile_bench: %s\n", e.what());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto cpu = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  std::printf("%.3f s  %.0f MB/s  peak %ld KB  cpu %.2f+%.2f s\n", seconds, static_cast<double>(bytes) / 1e6 / seconds,
              usage.ru_maxrss, cpu(usage.ru_utime), cpu(usage.ru_stime));
  return 0;
}

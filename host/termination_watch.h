// TTerminationWatch: lets a program keep what it has when it is told to end.
// While the watch lives, SIGTERM, SIGINT and SIGHUP (those the program does
// not ignore) run a routine on a thread of the watch's own, and the process
// then ends as the signal asks. The routine runs outside the signal handler,
// so it may lock, allocate and write files.
#pragma once

#include <functional>
#include <thread>

class TTerminationWatch {
 public:
  explicit TTerminationWatch(std::function<void()> onSignal);
  ~TTerminationWatch();
  TTerminationWatch(const TTerminationWatch&) = delete;
  TTerminationWatch& operator=(const TTerminationWatch&) = delete;

 private:
  void Watch();

  std::function<void()> onSignal_;
  std::thread watcher_;
};

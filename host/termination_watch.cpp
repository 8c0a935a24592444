#include "host/termination_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The handler only passes the signal's number on to the watching thread.
// One watch at a time: the pipe is the process's.
int g_pipe[2] = {-1, -1};

extern "C" void PassSignalOn(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
  errno = saved;
}

bool IsIgnored(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

TTerminationWatch::TTerminationWatch(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;  // no watch: the signals keep their default
  watcher_ = std::thread([this] { Watch(); });
  struct sigaction action {};
  action.sa_handler = PassSignalOn;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) {
    if (!IsIgnored(signal)) ::sigaction(signal, &action, nullptr);
  }
}

TTerminationWatch::~TTerminationWatch() {
  if (!watcher_.joinable()) return;
  for (int signal : kSignals) {
    if (!IsIgnored(signal)) std::signal(signal, SIG_DFL);
  }
  ::close(g_pipe[1]);  // the watcher reads the end of the pipe and stops
  watcher_.join();
  ::close(g_pipe[0]);
  g_pipe[0] = g_pipe[1] = -1;
}

void TTerminationWatch::Watch() {
  unsigned char number = 0;
  ssize_t count = 0;
  while ((count = ::read(g_pipe[0], &number, 1)) < 0 && errno == EINTR) {
  }
  if (count != 1) return;
  onSignal_();
  // Ended as the signal asks, so that whoever sent it sees the signal.
  std::signal(number, SIG_DFL);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, number);
  ::pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
  std::raise(number);
}

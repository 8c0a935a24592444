// The system objects where a script alone cannot show them: their error
// reports, the descriptors a script holds (none reaches a started program),
// Mutex between two jvs processes, and Dialog asking on a terminal.
#include "objects/ecma_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/objects/core_scripts.h"
#include "tests/support/temp_dir.h"

namespace {

std::string UniqueName(const char* what) {
  static int counter = 0;
  return std::string("jvs-system-test-") + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

using SystemObjects = core_test::FolderScriptTest;

TEST_F(SystemObjects, ErrorReports) {
  const struct {
    std::string script;
    const char* report;
  } cases[] = {
      {"new Win32().WinExec();", "EWin32Error => WinExec error"},
      {"new Win32().shellExecute();", "EWin32Error => shellExecute error"},
      {"new Win32().shellExecute('open');", "EWin32Error => shellExecute error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Report(c.script), std::string("Exception: ") + c.report + "\r\n") << c.script;
  }

  // A name the system can neither open nor create: something other than a
  // shared-memory object is in its place.
  const std::string name = UniqueName("blocked");
  const std::string blocker = "/dev/shm/jvscript-mutex." + name;
  if (::mkdir(blocker.c_str(), 0700) != 0) GTEST_SKIP() << "no shared-memory folder to block a name in";
  EXPECT_EQ(Report("m = new Mutex('" + name + "');"), "Exception: EWin32Error => Mutex error\r\n");
  Run("try { m = new Mutex('" + name + "'); } catch (e) { print(e); }");
  EXPECT_EQ(Printed(), "EWin32Error");
  ::rmdir(blocker.c_str());
}

std::set<int> OpenDescriptors() {
  std::set<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    fds.insert(std::stoi(entry.path().filename().string()));
  }
  // Less the listing's own, closed by now.
  std::erase_if(fds, [](int fd) { return ::fcntl(fd, F_GETFD) == -1; });
  return fds;
}

TEST_F(SystemObjects, EveryDescriptorAScriptHoldsIsClosedOnExec) {
  const std::set<int> before = OpenDescriptors();
  // The objects stay alive after the run, holding what they opened.
  Run("f = new File('held.txt'); f.open('w'); f.write('x');\n"
      "g = new File('other.txt'); g.open('w');\n"
      "s = new TCPSocket(); s.host = '127.0.0.1'; s.port = 0; s.bind();\n"
      "r = new RegIni('Software\\\\Held'); r.write('s', 'k', 'v');\n"
      "m = new Mutex('" + UniqueName("held") + "');\n"
      "db = new ActiveXObject('JorvelScript.SQLite'); db.Open('held.db'); db.Execute('create table t(x)');\n"
      "print('held');");
  ASSERT_EQ(Printed(), "held") << (err.empty() ? "" : err.back());
  const std::set<int> after = OpenDescriptors();
  int opened = 0;
  for (int fd : after) {
    if (before.count(fd)) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    ++opened;
    EXPECT_NE(flags & FD_CLOEXEC, 0) << "descriptor " << fd << " -> "
                                     << std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd));
  }
  EXPECT_GE(opened, 5);  // two files, the socket, the mutex's shared memory, the database
  Run("x = 0;");  // the next run frees the objects
}

// --- Programs ----------------------------------------------------------------

std::string Jvs() { return std::string(JVS_BINARY_DIR) + "/jvs"; }

// Waits up to 30 seconds for a file to appear.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 3000; ++i) {
    if (::access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class SystemPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    TempDir::Write(dir_.Path("lib.jvs"),
                   "w = new Win32();\n"
                   "function touch(name) { f = new File(name); f.open('w'); f.close(); }\n"
                   "function waitFor(name) {\n"
                   "  for (i = 0; i < 3000; i++) { if (new File(name).exists()) return; w.sleep(10); }\n"
                   "  exit(3);\n"
                   "}\n");
  }

  // Starts jvs in the folder without a display, its standard output going to
  // the file out of the folder.
  pid_t Start(const std::vector<std::string>& args, const std::string& out) {
    const std::string outPath = dir_.Path(out);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.Path().c_str()) != 0) ::_exit(127);
      ::unsetenv("DISPLAY");
      ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
      ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
      std::vector<char*> argv{const_cast<char*>("jvs")};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(Jvs().c_str(), argv.data());
      ::_exit(127);
    }
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Runs jvs to its end; what it printed.
  std::string RunToEnd(const std::vector<std::string>& args) {
    const int status = Wait(Start(args, "run.out"));
    std::string out = TempDir::Read(dir_.Path("run.out"));
    if (status != 0) out += "(status " + std::to_string(status) + ")";
    return out;
  }
  void Touch(const std::string& name) { TempDir::Write(dir_.Path(name), ""); }
  bool Appeared(const std::string& name) { return WaitForFile(dir_.Path(name)); }

  // Another process's view: existed and the result of tryLock with the timeout.
  std::string Probe(const std::string& name, int timeout) {
    return RunToEnd({"probe.jvs", name, std::to_string(timeout)});
  }
  void WriteProbe() {
    TempDir::Write(dir_.Path("probe.jvs"),
                   "m = new Mutex(args[1]);\n"
                   "m.timeout = parseInt(args[2]);\n"
                   "println(m.existed + ' ' + m.tryLock());\n");
  }
  // Opens the mutex, says so, and tries with a long timeout, then at once.
  void WriteWaiter() {
    TempDir::Write(dir_.Path("waiter.jvs"),
                   "import lib;\n"
                   "m = new Mutex(args[1]);\n"
                   "touch('waiting');\n"
                   "m.timeout = 20000;\n"
                   "first = m.tryLock();\n"
                   "m.timeout = 0;\n"
                   "second = m.tryLock();\n"
                   "println(m.existed + ' ' + first + ' ' + second);\n");
  }

  TempDir dir_;
};

TEST_F(SystemPrograms, MutexBetweenTwoProcessesCountsOwnershipAndIsReleasedWhenItsOwnerEnds) {
  const std::string name = UniqueName("counting");
  WriteProbe();
  WriteWaiter();
  TempDir::Write(dir_.Path("holder.jvs"),
                 "import lib;\n"
                 "m = new Mutex(args[1]);\n"
                 "println('holder existed ' + m.existed);\n"
                 "m.lock();\n"
                 "m.lock();\n"
                 "touch('locked');\n"
                 "waitFor('go1'); m.unlock(); touch('once');\n"
                 "waitFor('go2'); m.unlock(); touch('unlocked');\n"
                 "waitFor('go3'); m.lock(); touch('relocked');\n"
                 "waitFor('end');\n");  // and ends without unlocking
  const pid_t holder = Start({"holder.jvs", name}, "holder.out");
  ASSERT_TRUE(Appeared("locked"));
  EXPECT_EQ(Probe(name, 0), "true false\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Probe(name, 300), "true false\n");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));  // not before the timeout
  Touch("go1");
  ASSERT_TRUE(Appeared("once"));
  EXPECT_EQ(Probe(name, 0), "true false\n");  // locked twice, unlocked once
  Touch("go2");
  ASSERT_TRUE(Appeared("unlocked"));
  EXPECT_EQ(Probe(name, 0), "true true\n");
  Touch("go3");
  ASSERT_TRUE(Appeared("relocked"));

  // A process waiting while the owner ends without unlocking gets the mutex
  // normally: the ending program releases what it holds.
  const pid_t waiter = Start({"waiter.jvs", name}, "waiter.out");
  ASSERT_TRUE(Appeared("waiting"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Touch("end");
  EXPECT_EQ(Wait(holder), 0);
  EXPECT_EQ(Wait(waiter), 0);
  EXPECT_EQ(TempDir::Read(dir_.Path("holder.out")), "holder existed false\n");
  EXPECT_EQ(TempDir::Read(dir_.Path("waiter.out")), "true true true\n");

  // Nobody has it open any more: a new mutex of the name.
  EXPECT_EQ(Probe(name, 0), "false true\n");
}

TEST_F(SystemPrograms, MutexOfAKilledOwnerIsAbandonedOnceThenFree) {
  const std::string name = UniqueName("killed");
  WriteWaiter();
  TempDir::Write(dir_.Path("holder.jvs"),
                 "import lib;\n"
                 "m = new Mutex(args[1]);\n"
                 "m.lock();\n"
                 "touch('locked');\n"
                 "waitFor('never');\n");
  const pid_t holder = Start({"holder.jvs", name}, "holder.out");
  ASSERT_TRUE(Appeared("locked"));
  const pid_t waiter = Start({"waiter.jvs", name}, "waiter.out");
  ASSERT_TRUE(Appeared("waiting"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(holder, SIGKILL);
  EXPECT_EQ(Wait(holder), 128 + SIGKILL);
  EXPECT_EQ(Wait(waiter), 0);
  // tryLock answers false for the abandoned mutex and leaves it free.
  EXPECT_EQ(TempDir::Read(dir_.Path("waiter.out")), "true false true\n");
  // The waiter may have ended before the system closed what the killed one
  // had open, and then not been the last to leave.
  TMutex::Unlink(name);
}

// Runs jvs on a pseudo-terminal (no echo, LF written as it is) once it has
// asked its first question, types the lines, then the end of input; what jvs
// wrote to the terminal.
std::string RunOnTerminal(const std::string& dir, const std::string& script, const std::vector<std::string>& lines) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    termios mode {};
    ::tcgetattr(STDIN_FILENO, &mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::unsetenv("DISPLAY");
    ::execl(Jvs().c_str(), "jvs", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return "(no terminal)";
  auto readUntil = [master](const std::string& marker) {
    std::string text;
    while (marker.empty() || text.find(marker) == std::string::npos) {
      pollfd ready {master, POLLIN, 0};
      if (::poll(&ready, 1, 30000) <= 0) break;
      char buffer[4096];
      const ssize_t count = ::read(master, buffer, sizeof buffer);
      if (count <= 0) break;
      text.append(buffer, static_cast<size_t>(count));
    }
    return text;
  };
  std::string out = readUntil("path? ");
  std::string typed;
  for (const std::string& line : lines) typed += line + "\n";
  typed += '\x04';
  if (::write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) out += "(typing failed)";
  out += readUntil("");
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  return out;
}

TEST_F(SystemPrograms, DialogAsksForPathsOnATerminal) {
  TempDir::Write(dir_.Path("a.txt"), "a");
  TempDir::Write(dir_.Path("b.txt"), "b");
  TempDir::Write(dir_.Path("dialog.jvs"),
                 "d = new Dialog();\n"
                 "println('openFile: ' + d.openFile());\n"
                 "files = d.openFiles('Several', 'a.txt');\n"
                 "println('openFiles: ' + files.count + ' ' + files.commaText);\n"
                 "println('saveFile: ' + d.saveFile('Save', 'x.txt'));\n"
                 "println('cancelled: ' + d.openFile());\n"
                 "println('openFolder: ' + d.openFolder('Where', '.'));\n");
  const std::string out = RunOnTerminal(dir_.Path(), "dialog.jvs",
                                        {"a.txt", "a.txt", "missing.txt", dir_.Path("b.txt"), "", "new.txt", ""});
  const std::string expected[] = {
      "jvs: open a file\npath? openFile: " + dir_.Path("a.txt") + "\n",
      "Several: open files (one a line, an empty line ends)\n(suggested: a.txt)\npath? path? " +
          dir_.Path("missing.txt") + ": no such file\npath? path? openFiles: 2 " + dir_.Path("a.txt") + "," +
          dir_.Path("b.txt") + "\n",
      "Save: save as\n(suggested: x.txt)\npath? saveFile: " + dir_.Path("new.txt") + "\n",
      "jvs: open a file\npath? cancelled: null\n",
      "Where: choose a folder\n(suggested: .)\npath? \nopenFolder: null\n",  // the end of input
  };
  size_t at = 0;
  for (const std::string& part : expected) {
    const size_t found = out.find(part, at);
    EXPECT_NE(found, std::string::npos) << part << "\n--- in ---\n" << out;
    if (found != std::string::npos) at = found + part.size();
  }
}

}  // namespace

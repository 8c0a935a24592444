// Starting programs without a shell: the word splitting of command lines,
// what a started program receives and inherits, and the shell verbs.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using platform::ShellExecute;
using platform::SplitCommandLine;
using platform::StartProgram;
using Words = std::vector<std::string>;

TEST(SplitCommandLineTest, SplitsAsAShellSplitsASimpleCommand) {
  const struct {
    const char* line;
    std::optional<Words> words;
  } cases[] = {
      {"", Words{}},
      {" \t\n ", Words{}},
      {"prog a  b\tc", Words{"prog", "a", "b", "c"}},
      {"prog 'a  b' \"c d\"", Words{"prog", "a  b", "c d"}},
      {"prog ''  \"\"", Words{"prog", "", ""}},
      {"prog a'b c'd\"e f\"", Words{"prog", "ab cde f"}},
      {"prog 'it''s' \"say \\\"hi\\\"\"", Words{"prog", "its", "say \"hi\""}},
      {"prog '\\n $x \"'", Words{"prog", "\\n $x \""}},
      {"prog \"\\$x \\a \\\\\"", Words{"prog", "$x \\a \\"}},
      {"prog a\\ b \\'c \\\\", Words{"prog", "a b", "'c", "\\"}},
      {"prog a\\\nb \"c\\\nd\"", Words{"prog", "ab", "cd"}},
      {"prog ; rm x | y > z $(id) `id` *", Words{"prog", ";", "rm", "x", "|", "y", ">", "z", "$(id)", "`id`", "*"}},
      {"prog 'open", std::nullopt},
      {"prog \"open", std::nullopt},
      {"prog \"a\\\"", std::nullopt},
      {"prog a\\", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

// Waits up to 20 seconds for a file that a started program writes, and gives
// its content (empty when it did not come).
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    if (::access(path.c_str(), F_OK) == 0) {
      // The writer ends its line last; until then the file may be partial.
      const std::string text = TempDir::Read(path);
      if (!text.empty() && text.back() == '\n') return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// Whether the process of /proc/<pid> is inside its sleep call: by the call
// it is in where the system tells (only to its owner), else by where it waits.
bool IsInItsSleep(const std::string& proc) {
  if (TempDir::Read(proc + "/comm") != "sleep\n") return false;
  const std::string call = TempDir::Read(proc + "/syscall");
  if (!call.empty() && call[0] >= '0' && call[0] <= '9') {
    const long number = std::strtol(call.c_str(), nullptr, 10);
#ifdef SYS_nanosleep
    if (number == SYS_nanosleep) return true;
#endif
    return number == SYS_clock_nanosleep;
  }
  return TempDir::Read(proc + "/wchan").find("nanosleep") != std::string::npos;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.Path().empty()); }

  // A shell script that writes its working directory and arguments, one a
  // line, to the file named by its first argument's folder.
  std::string MakeRecorder(const std::string& name) {
    const std::string path = dir_.Path(name);
    TempDir::Write(path, "#!/bin/sh\nout=\"$RECORD_TO\"\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; "
                         "} > \"$out.part\"\necho end >> \"$out.part\"\nmv \"$out.part\" \"$out\"\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }

  TempDir dir_;
};

TEST_F(ProcessTest, AStartedProgramRunsWithItsArgumentsAndLeavesNoChildBehind) {
  const std::string out = dir_.Path("out.txt");
  ASSERT_TRUE(StartProgram({"sh", "-c", "printf '%s|%s\\n' \"$0\" \"$1\" > " + out, "a  b", "; rm x $(id)"}));
  EXPECT_EQ(WaitForFile(out), "a  b|; rm x $(id)\n");
  // Neither the program nor the process that started it is a child to wait for.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  EXPECT_FALSE(StartProgram({"no-such-program-of-jvs-tests"}));
  EXPECT_FALSE(StartProgram({dir_.Path("missing")}));
  EXPECT_FALSE(StartProgram({}));
  EXPECT_FALSE(StartProgram({"sh", "-c", "true"}, dir_.Path("no-such-folder")));
  TempDir::Write(dir_.Path("plain.txt"), "not a program");
  EXPECT_FALSE(StartProgram({dir_.Path("plain.txt")}));
  // A NUL byte would cut the text the program gets.
  EXPECT_FALSE(StartProgram({"sh", "-c", std::string("true\0; touch ", 13) + out}));
  EXPECT_FALSE(StartProgram({"true"}, dir_.Path() + std::string("\0/x", 3)));
}

TEST_F(ProcessTest, WinExecSplitsTheLineAndRunsNoShell) {
  const std::string out = dir_.Path("out.txt");
  const std::string line = "sh -c 'printf \"[%s]\\n\" \"$@\" > " + out + "' sh \"a  b\" 'c \"d\"' '; touch " +
                           dir_.Path("hacked") + "' '$(touch " + dir_.Path("hacked") + ")'";
  ASSERT_TRUE(platform::WinExec(line));
  EXPECT_EQ(WaitForFile(out), "[a  b]\n[c \"d\"]\n[; touch " + dir_.Path("hacked") + "]\n[$(touch " +
                                  dir_.Path("hacked") + ")]\n");
  EXPECT_NE(::access(dir_.Path("hacked").c_str(), F_OK), 0);
  EXPECT_FALSE(platform::WinExec("sh -c 'unclosed"));
  EXPECT_FALSE(platform::WinExec("   "));
}

TEST_F(ProcessTest, AStartedProgramInheritsOnlyTheStandardDescriptors) {
  // Descriptors opened without close-on-exec, as a library might.
  const int file = ::open(dir_.Path("held").c_str(), O_WRONLY | O_CREAT, 0600);
  int sockets[2] = {-1, -1};
  ASSERT_GE(file, 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  // The program tells its process id and then becomes a sleep, whose
  // descriptors are looked at from outside.
  const std::string pidFile = dir_.Path("pid");
  ASSERT_TRUE(StartProgram({"sh", "-c", "echo $$ > " + pidFile + ".part && mv " + pidFile + ".part " + pidFile +
                                            " && exec sleep 30"}));
  const std::string pid = WaitForFile(pidFile);
  ASSERT_FALSE(pid.empty());
  const std::string proc = "/proc/" + pid.substr(0, pid.size() - 1);
  // The name changes when sleep is exec'd, but its loader and locale setup
  // then still open and close files of their own: look only once it sleeps.
  bool sleeping = false;
  for (int i = 0; i < 2000 && !(sleeping = IsInItsSleep(proc)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(sleeping) << TempDir::Read(proc + "/comm");
  std::vector<std::string> listed;
  std::string targets;  // what each one is, for the failure message
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
    listed.push_back(entry.path().filename().string());
    std::error_code unreadable;
    targets += listed.back() + " -> " + std::filesystem::read_symlink(entry.path(), unreadable).string() + "\n";
  }
  std::sort(listed.begin(), listed.end());
  ::kill(std::stoi(pid), SIGTERM);
  ::close(file);
  ::close(sockets[0]);
  ::close(sockets[1]);
  EXPECT_EQ(listed, (std::vector<std::string>{"0", "1", "2"})) << targets;
}

TEST_F(ProcessTest, AStartedProgramGetsDefaultSignalHandling) {
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  const std::string out = dir_.Path("ignored.txt");
  const bool started = StartProgram({"sh", "-c", "grep SigIgn /proc/$$/status > " + out + ".part && mv " + out +
                                                     ".part " + out});
  ::sigaction(SIGPIPE, &saved, nullptr);
  ASSERT_TRUE(started);
  const std::string status = WaitForFile(out);
  ASSERT_FALSE(status.empty());
  // SIGPIPE is signal 13: bit 12 of the mask, in the fourth hexadecimal digit from the right.
  const unsigned long long ignored = std::stoull(status.substr(status.find(':') + 1), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << status;
}

TEST_F(ProcessTest, ShellVerbsOpenWithTheDesktopOrStartProgramsDirectly) {
  // A stand-in for the desktop's opener that records what it was given.
  TempDir bin;
  const std::string recorder = MakeRecorder("recorder");
  ::symlink(recorder.c_str(), bin.Path("xdg-open").c_str());
  const std::string savedPath = ::getenv("PATH");
  ::setenv("PATH", (bin.Path() + ":" + savedPath).c_str(), 1);
  const std::string record = dir_.Path("record");
  ::setenv("RECORD_TO", record.c_str(), 1);
  TempDir::Write(dir_.Path("doc; rm x.txt"), "text");
  ::mkdir(dir_.Path("sub").c_str(), 0755);
  char cwd[PATH_MAX];
  ASSERT_EQ(::getcwd(cwd, sizeof cwd), cwd);
  ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
  const std::string folder = dir_.Path().substr(0, dir_.Path().size() - 1);

  const struct {
    const char* operation;
    std::string file;
    const char* parameters;
    std::string directory;
    bool result;
    std::string recorded;  // what the started program wrote
  } cases[] = {
      {"open", "doc; rm x.txt", "ignored", "", true, folder + "\n[" + dir_.Path("doc; rm x.txt") + "]\nend\n"},
      {"", dir_.Path("doc; rm x.txt"), "", "sub", true,
       dir_.Path("sub") + "\n[" + dir_.Path("doc; rm x.txt") + "]\nend\n"},
      {"OPEN", "https://example.invalid/a?b=c&d", "", "", true, folder + "\n[https://example.invalid/a?b=c&d]\nend\n"},
      {"explore", "sub", "", "", true, folder + "\n[" + dir_.Path("sub") + "]\nend\n"},
      {"open", "recorder", "'one two' $(id)", "sub", true, dir_.Path("sub") + "\n[one two]\n[$(id)]\nend\n"},
      {"open", "xdg-open", "on-path", "", true, folder + "\n[on-path]\nend\n"},
      {"explore", "doc; rm x.txt", "", "", false, ""},
      {"print", "doc; rm x.txt", "", "", false, ""},
      {"open", "missing.txt", "", "", false, ""},
      {"open", "sub/missing", "", "", false, ""},
      {"open", "-x", "", "", false, ""},
      {"open", "", "", "", false, ""},
      {"open", "recorder", "'unclosed", "", false, ""},
      {"open", std::string("doc; rm x.txt\0.sh", 17), "", "", false, ""},
  };
  for (const auto& c : cases) {
    ::unlink(record.c_str());
    EXPECT_EQ(ShellExecute(c.operation, c.file, c.parameters, c.directory), c.result) << c.operation << " " << c.file;
    if (c.result) {
      EXPECT_EQ(WaitForFile(record), c.recorded) << c.operation << " " << c.file;
    }
  }

  ASSERT_EQ(::chdir(cwd), 0);
  ::setenv("PATH", savedPath.c_str(), 1);
  ::unsetenv("RECORD_TO");
}

TEST(SleepTest, NothingOrLessReturnsAtOnce) {
  // An unsigned conversion would turn these into waits of weeks.
  for (int32_t ms : {0, -1, -1000, INT32_MIN}) platform::Sleep(ms);
  const auto start = std::chrono::steady_clock::now();
  platform::Sleep(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace

// The two host programs seen from outside: command line, log file, error
// reports and exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/jvsh.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Starts the built jvscript and jvs binaries as child processes in a temporary directory and
// compares exit status, output, error text and log file with literal expectations. Most tests
// write a script into that directory and go through a shell command with redirected files; the
// signal test forks with pipes so that it can act on a running child, and the interactive test
// types on a pseudo-terminal. Scripts have to be written before the program starts, since their
// names on the command line are relative to that directory. The log naming rule alone is tested by
// a direct call.
struct RunResult {
  // Stays -1 when there is no exit code, for example because a signal ended the process or it
  // could not be started; no expected status equals it.
  int status = -1;
  std::string out;
  // Empty after a terminal run, where both streams arrive mixed in out.
  std::string err;
};

// GoogleTest makes a new fixture object for each test, so scripts and logs of one test are not
// seen by the next.
class HostProgramTest : public ::testing::Test {
 protected:
  // With an empty path the files would land in the current directory. A fatal failure in SetUp
  // keeps the test body from running.
  void SetUp() override { ASSERT_FALSE(temp_.Path().empty()); }

  // Runs a command line in the test directory, with standard input from a text.
  RunResult Run(const std::string& commandLine, const std::string& input = std::string()) {
    // Each Run in a test reuses these three names, so a script or log of a test must not be called
    // the same.
    fs::path in = dir_ / "stdin.txt", out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
    TempDir::Write(in, input);
    // The command line goes in unquoted, so that a test can put assignments such as LD_DEBUG=files
    // in front of the program or quote code for the shell. The redirections are opened after the
    // cd, so dir_ has to be absolute. The empty DISPLAY keeps the programs off a desktop.
    std::string command = "cd '" + dir_.string() + "' && DISPLAY= " + commandLine + " <'" +
                          in.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
    RunResult result;
    int raw = std::system(command.c_str());
    // system returns a wait status, not the exit code: on Linux a script's exit(7) arrives as 1792
    // (7 * 256) and becomes 7 here.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = TempDir::Read(out);
    result.err = TempDir::Read(err);
    return result;
  }

  // Must be an absolute path, for the programs are started after a change to the test directory.
  static std::string Jvscript() { return std::string(JVS_BINARY_DIR) + "/jvscript"; }
  static std::string Jvs() { return std::string(JVS_BINARY_DIR) + "/jvs"; }

  // Starts a program in the test directory (without a display) with a pipe as
  // its standard input, and runs `child` in the new process before exec.
  pid_t Start(const std::vector<std::string>& argv, int stdinFd, int stderrFd) {
    // The caller has to wait for the returned process and to close its own copies of both
    // descriptors. Standard output is not redirected and stays that of the test program.
    const pid_t pid = fork();
    if (pid == 0) {
      // _exit ends the forked copy without running the test program's exit handlers or flushing
      // its buffers a second time.
      if (chdir(dir_.c_str()) != 0) _exit(127);
      unsetenv("DISPLAY");
      dup2(stdinFd, STDIN_FILENO);
      dup2(stderrFd, STDERR_FILENO);
      // execv wants writable pointers ending in a null one, but does not change the strings; they
      // live in the child's copy of memory until the program is replaced.
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      // Does no PATH search, so argv[0] must be a path. It returns only on failure, which then
      // shows as status 127.
      execv(args[0], args.data());
      _exit(127);
    }
    return pid;
  }

  // Reads from a descriptor until `marker` has arrived (or the end, or 30
  // seconds without a byte); what was read.
  static std::string ReadUntil(int fd, const std::string& marker) {
    std::string text;
    // An empty marker means reading to the end; it needs its own test because find("") would
    // succeed at once. Searching the whole text each time also finds a marker split over two
    // reads.
    while (marker.empty() || text.find(marker) == std::string::npos) {
      pollfd ready{fd, POLLIN, 0};
      // A timeout (0) and an error (-1) both end the loop with what has arrived, so a silent child
      // makes an expectation fail instead of blocking the test. The limit starts anew for each
      // read.
      if (poll(&ready, 1, 30000) <= 0) break;
      char buffer[4096];
      const ssize_t count = read(fd, buffer, sizeof buffer);
      // On Linux, reading a pseudo-terminal whose other side has closed fails with EIO, so a
      // negative count is an ordinary end here, like 0.
      if (count <= 0) break;
      text.append(buffer, static_cast<size_t>(count));
    }
    return text;
  }

  // Runs jvs on a pseudo-terminal that echoes nothing and writes LF as it
  // is, types the lines and then the end of input; what jvs wrote to the
  // terminal (its standard output and error) and its exit status.
  RunResult RunOnTerminal(const std::vector<std::string>& lines) {
    int master = -1;
    // The child gets the terminal as its standard input, output and error; the parent keeps the
    // master side, through which it types and reads.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      termios mode{};
      tcgetattr(STDIN_FILENO, &mode);
      // Set before exec, for the mode belongs to the terminal and jvs inherits it. With echo the
      // typed lines would mix with the output, and ONLCR would turn each LF into CR LF; both would
      // break the exact comparison. Line mode is left on, which is what gives Ctrl-D its meaning.
      mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
      tcsetattr(STDIN_FILENO, TCSANOW, &mode);
      if (chdir(dir_.c_str()) != 0) _exit(127);
      execl(Jvs().c_str(), "jvs", static_cast<char*>(nullptr));
      _exit(127);
    }
    RunResult result;
    if (pid < 0) return result;
    // Typed once the first prompt shows that the terminal echoes no more.
    result.out = ReadUntil(master, "jvs> ");
    std::string typed;
    for (const std::string& line : lines) typed += line + "\n";
    typed += '\x04';  // Ctrl-D at the start of a line: the end of input
    // All lines go in at once, before further output is read, so together they must fit the
    // terminal's input buffer.
    if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) ADD_FAILURE() << "typing";
    result.out += ReadUntil(master, "");  // until jvs has ended and the terminal closes
    int raw = 0;
    // Waited for after the output is drained: a child blocked on a full terminal buffer would not
    // end, and both sides would wait for each other.
    waitpid(pid, &raw, 0);
    close(master);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
  }

  // Must stay declared before dir_, whose initializer reads it; members are initialized in the
  // order of declaration.
  TempDir temp_;
  fs::path dir_ = temp_.Path();
};

// A dot counts as the start of an extension only inside the last path component and not as its
// first character. In "old.dir/script" the dot belongs to the folder, so ".log" is appended; in
// "a.b.c" only ".c" is replaced.
TEST(LogFileName, ReplacesTheExtensionOfTheLastComponentOnly) {
  EXPECT_EQ(LogFileName("test.jvs"), "test.log");
  EXPECT_EQ(LogFileName("dir/test.jvs"), "dir/test.log");
  EXPECT_EQ(LogFileName("old.dir/script"), "old.dir/script.log");
  EXPECT_EQ(LogFileName("a.b.c"), "a.b.log");
  EXPECT_EQ(LogFileName("noext"), "noext.log");
  EXPECT_EQ(LogFileName(".hidden"), ".hidden.log");
  // A script named like its own log keeps its text: the log goes beside it.
  EXPECT_EQ(LogFileName("x.log"), "x.log.log");
}

// jvscript exits with 0 even when the script is missing, so the status tells nothing; the empty
// error text and the absent log carry the check.
TEST_F(HostProgramTest, JvscriptWithoutScriptOrWithAMissingOneWritesNothing) {
  RunResult none = Run(Jvscript());
  EXPECT_EQ(none.status, 0);
  RunResult missing = Run(Jvscript() + " missing.jvs");
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.err, "");
  EXPECT_FALSE(fs::exists(dir_ / "missing.log"));
}

// The old text serves as a marker: a log that was truncated, rewritten or removed would not read
// "old".
TEST_F(HostProgramTest, AnEmptyScriptLeavesNoLogAndAnOldLogUntouched) {
  TempDir::Write(dir_ / "empty.jvs", "");
  TempDir::Write(dir_ / "empty.log", "old");
  RunResult r = Run(Jvscript() + " empty.jvs");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(TempDir::Read(dir_ / "empty.log"), "old");
}

// Each print call is one output and gets its own CR LF. println already ends its text with one, so
// "c" is followed by two.
TEST_F(HostProgramTest, LogHoldsEachOutputFollowedByCrLf) {
  fs::create_directories(dir_ / "old.dir");
  TempDir::Write(dir_ / "old.dir" / "script", "print(\"a\"); print(\"b\"); println(\"c\");");
  RunResult r = Run(Jvscript() + " old.dir/script");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(TempDir::Read(dir_ / "old.dir" / "script.log"), "a\r\nb\r\nc\r\n\r\n");
}

// The length is 3: the script path, "a" and "12". The last one stays a string although it looks
// like a number.
TEST_F(HostProgramTest, ArgumentsArriveAsStringsWithTheScriptPathFirst) {
  TempDir::Write(dir_ / "args.jvs",
                 "var a = args; print(a.length); print(a[0]); print(a[1]); print(typeof a[2]);");
  Run(Jvscript() + " args.jvs a 12");
  EXPECT_EQ(TempDir::Read(dir_ / "args.log"), "3\r\nargs.jvs\r\na\r\nstring\r\n");
}

TEST_F(HostProgramTest, ALogThatCannotBeWrittenIsReportedWithItsPathAndReason) {
  TempDir::Write(dir_ / "blocked.jvs", "print(1);");
  fs::create_directories(dir_ / "blocked.log");  // a directory in the way of the log
  // Code page 65001 is UTF-8, which makes the Japanese message arrive in the bytes of the literal
  // below.
  RunResult r = Run("JVSCRIPT_CODEPAGE=65001 " + Jvscript() + " blocked.jvs");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "JorvelScript: ログファイルを作成できません\nblocked.log: Is a directory\n");
}

TEST_F(HostProgramTest, ASyntaxErrorIsShownWithTheScriptNameInTheCaption) {
  TempDir::Write(dir_ / "bad.jvs", "var x = ;\r\n");
  RunResult r = Run(Jvscript() + " bad.jvs");
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 tests for a prefix, so the rest of the report may vary.
  EXPECT_EQ(r.err.rfind("JorvelScript - bad.jvs: ", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "bad.log"));
}

// The libraries that only some scripts need, each with a script that needs
// it: a plain script loads none of them, and the first use loads each.
struct OptionalLibrary {
  // Matched as a part of the trace line and cut before the version suffix, so that a name like
  // libpcre2-8.so.0 is found too.
  const char* file;  // how the loader's trace names it
  // Null when there is no script to provoke the load; such a library is then checked only for its
  // absence in the plain run.
  const char* script;
  const char* output;
};
const OptionalLibrary kOptionalLibraries[] = {
    {"file=libpcre2-8.so", "println(new RegExp(\"b+\").exec(\"abbc\"));", "bb\n"},
    {"file=libsqlite3.so",
     "var db = new ActiveXObject(\"JorvelScript.SQLite\"); db.Open(\":memory:\");"
     " println(db.Query(\"select 6 * 7 as n\").n);",
     "42\n"},
    {"file=libffi.so", "var d = new DynaCall(); d.register(\"libc.so.6\", \"abs\", \"i=l\", \"r=l\");"
     " println(d.abs(-5));", "5\n"},
    {"file=libssl.so", nullptr, nullptr},  // loaded by the first secure connection
};

// LD_DEBUG=files makes the glibc loader write each file it loads to standard error, which is where
// the names are looked for. A program linked directly against one of the libraries would show it
// in the plain run already.
TEST_F(HostProgramTest, APlainScriptLoadsNoOptionalLibraryAndTheFirstUseLoadsIt) {
  TempDir::Write(dir_ / "plain.jvs", "var a = [3, 1, 2]; a.sort(); print(a.join(\",\") + \"x\".toUpperCase());");
  for (const std::string& program : {Jvs(), Jvscript()}) {
    RunResult plain = Run("LD_DEBUG=files " + program + " plain.jvs");
    EXPECT_EQ(plain.status, 0) << program;
    for (const OptionalLibrary& library : kOptionalLibraries) {
      EXPECT_EQ(plain.err.find(library.file), std::string::npos) << program << " loads " << library.file;
    }
  }
  // Comes from the jvscript run, the second of the loop; jvs streams its output and leaves no log.
  EXPECT_EQ(TempDir::Read(dir_ / "plain.log"), "1,2,3X\r\n");
  for (const OptionalLibrary& library : kOptionalLibraries) {
    if (!library.script) continue;
    TempDir::Write(dir_ / "uses.jvs", library.script);
    RunResult uses = Run("LD_DEBUG=files " + Jvs() + " uses.jvs");
    EXPECT_EQ(uses.out, library.output) << library.script;
    EXPECT_NE(uses.err.find(library.file), std::string::npos) << library.file << " not loaded by " << library.script;
  }
}

// Standard input is an empty file here. On a terminal the same command line starts the interactive
// mode instead.
TEST_F(HostProgramTest, JvsWithoutScriptPrintsUsageAndExitsTwo) {
  RunResult r = Run(Jvs());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage"), std::string::npos);
}

// Unlike in the log of jvscript, nothing is added after a print, so "x" and "y" stand on one line.
TEST_F(HostProgramTest, JvsStreamsOutputAndExitsWithTheRunResult) {
  TempDir::Write(dir_ / "s.jvs", "print(\"x\"); println(\"y\"); exit(7);");
  RunResult r = Run(Jvs() + " s.jvs");
  EXPECT_EQ(r.out, "xy\n");
  EXPECT_EQ(r.status, 7);
  EXPECT_FALSE(fs::exists(dir_ / "s.log"));
}

TEST_F(HostProgramTest, JvsReadsTheScriptFromStandardInput) {
  // The dash takes the place of the script path, so the first further argument is args[1].
  RunResult r = Run(Jvs() + " - one", "print(args[1]);\n");
  EXPECT_EQ(r.out, "one");
  EXPECT_EQ(r.status, 0);
}

TEST_F(HostProgramTest, JvsReportsErrorsOnStandardErrorAndExitsOne) {
  TempDir::Write(dir_ / "e.jvs", "print(\"before\"); throw 1;");
  RunResult r = Run(Jvs() + " e.jvs");
  EXPECT_EQ(r.out, "before");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Exception: "), std::string::npos) << r.err;
}

TEST_F(HostProgramTest, JvsNamesTheFileAndLineOfAnErrorBelowItsReport) {
  fs::create_directories(dir_ / "app");
  TempDir::Write(dir_ / "app" / "strutil.jvs",
                 "function half(x) {\n  return x / zero;\n}\n\nfunction apply(f, x) {\n  return f(x);\n}\n");
  TempDir::Write(dir_ / "app" / "broken.jvs", "function ok() {}\n\nx = ;\n");
  struct Case {
    const char* script;
    const char* err;
  };
  const Case cases[] = {
      {"println(1);\nx = nothing;\n", "Exception: ENameError => nothing\n  at app/main.jvs line 2\n"},
      {"import strutil;\n\ny = strutil.half(4);\n", "Exception: ENameError => zero\n  at app/strutil.jvs line 2\n"},
      // A function of the script that a library function calls.
      {"import strutil;\nfunction bad(v) {\n  return v.nope;\n}\nstrutil.apply(bad, 1);\n",
       "Exception: ENameError => nope\n  at app/main.jvs line 3\n"},
      {"import broken;\n", "SyntaxError: Line( 3 ) Text( ; )\n  at app/broken.jvs line 3\n"},
      {"import strutil.*;\nx = 1 div 0;\n", "Exception: EZDError => \n  at app/main.jvs line 2\n"},
      {"function f(n) {\n  if (n > 1) throw \"too big: \" + n;\n}\nf(5);\n",
       "Exception: EThrow => \n  thrown: too big: 5\n  at app/main.jvs line 2\n"},
  };
  for (const Case& c : cases) {
    TempDir::Write(dir_ / "app" / "main.jvs", c.script);
    RunResult r = Run(Jvs() + " app/main.jvs");
    EXPECT_EQ(r.err, c.err) << c.script;
    EXPECT_EQ(r.status, 1) << c.script;
  }
}

TEST_F(HostProgramTest, JvscriptSavesTheLogWhenASignalEndsTheRun) {
  // The script prints, then waits in a prompt on standard input until the
  // signal comes.
  TempDir::Write(dir_ / "wait.jvs",
                 "print(\"one\");\nprintln(\"two\");\nx = prompt(\"waiting\");\nprint(\"never\");\n");
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // Removed before each round, so that a log left by the previous signal cannot satisfy the
    // check.
    fs::remove(dir_ / "wait.log");
    int input[2], errors[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(errors), 0);
    const pid_t pid = Start({Jvscript(), "wait.jvs"}, input[0], errors[1]);
    close(input[0]);
    // While the parent held the write end, a program that died early would not bring the pipe to
    // its end, and ReadUntil would sit out its 30 seconds. Nothing is written to input[1], so the
    // prompt keeps waiting.
    close(errors[1]);
    // Seeing the prompt proves that both print statements have run before the signal is sent.
    const std::string err = ReadUntil(errors[0], "waiting");
    kill(pid, signal);
    int raw = 0;
    waitpid(pid, &raw, 0);
    close(input[1]);
    close(errors[0]);
    // The program has to die of the signal itself; saving the log and then exiting with a code
    // would not pass.
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << "signal " << signal << ", " << err;
    EXPECT_EQ(TempDir::Read(dir_ / "wait.log"), "one\r\ntwo\r\n\r\n") << "signal " << signal;
  }
}

TEST_F(HostProgramTest, JvsHelpAndVersion) {
  RunResult help = Run(Jvs() + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* part : {"usage: jvs", "-e CODE", "--crlf", "--version", "JVSCRIPT_CODEPAGE", "Exit status",
                           "2 for a usage error"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  RunResult version = Run(Jvs() + " --version");
  EXPECT_EQ(version.status, 0);
  // Checks the prefix only, so a new version number does not break the test.
  EXPECT_EQ(version.out.rfind("jvs (JorvelScript) ", 0), 0u) << version.out;
  RunResult unknown = Run(Jvs() + " --frobnicate x.jvs");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err.rfind("jvs: unknown option --frobnicate\nusage: jvs", 0), 0u) << unknown.err;
  EXPECT_EQ(Run(Jvs() + " -e").status, 2);
}

TEST_F(HostProgramTest, JvsRunsTheCodeOfOptionE) {
  // The option itself is args[0], so with "one" and "5" the length is 3 and the joined text
  // "3-eone". exit takes the string "5" as status 5.
  RunResult r = Run(Jvs() + " -e 'println(args.length + args[0] + args[1]); exit(args[2]);' one 5");
  EXPECT_EQ(r.out, "3-eone\n");
  EXPECT_EQ(r.status, 5);
  RunResult bad = Run(Jvs() + " -e 'x = ;'");
  EXPECT_EQ(bad.err, "SyntaxError: Line( 1 ) Text( ; )\n  at (command line) line 1\n");
  EXPECT_EQ(bad.status, 1);
}

TEST_F(HostProgramTest, JvsWritesLfForCrLfUnlessAskedToKeepTheBytes) {
  // println and "\n" give CR LF; a CR alone stays, also one that ends one
  // print when the next begins with something else than its LF.
  TempDir::Write(dir_ / "ends.jvs",
                 "println(\"a\"); print(\"b\\nc\\r\"); print(String.fromCharCode(10) + \"d\\r\"); print(\"e\\r\");\n");
  // The CR after "c" and the LF that starts the next print form one line end although two calls
  // wrote them, so a CR at the end of a print can be judged only by what follows. The one after
  // "d" meets an "e" and the last one the end of the run; both stay.
  EXPECT_EQ(Run(Jvs() + " ends.jvs").out, "a\nb\nc\nd\re\r");
  EXPECT_EQ(Run(Jvs() + " --crlf ends.jvs").out, "a\r\nb\r\nc\r\nd\re\r");
}

TEST_F(HostProgramTest, JvsNamesTheReasonAScriptCannotBeOpened) {
  fs::create_directories(dir_ / "folder.jvs");
  RunResult missing = Run(Jvs() + " missing.jvs");
  EXPECT_EQ(missing.err, "jvs: cannot open script missing.jvs: No such file or directory\n");
  EXPECT_EQ(missing.status, 1);
  RunResult folder = Run(Jvs() + " folder.jvs");
  EXPECT_EQ(folder.err, "jvs: cannot open script folder.jvs: Is a directory\n");
  EXPECT_EQ(folder.status, 1);
  // A pipe is read like a file.
  EXPECT_EQ(Run(Jvs() + " /dev/stdin", "print(7);").out, "7");

  TempDir::Write(dir_ / "secret.jvs", "print(1);");
  fs::permissions(dir_ / "secret.jvs", fs::perms::none);
  std::string asUser = Jvs();
  if (geteuid() == 0) {
    // Root reads any file: the case runs as the user nobody, where it can.
    if (std::system("setpriv --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "root cannot lose the permission";
    // Without the right to enter the directory the open would fail with the same message for a
    // different reason, and the mode of the script itself would go untested.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups " + asUser;
  }
  RunResult secret = Run(asUser + " secret.jvs");
  EXPECT_EQ(secret.err, "jvs: cannot open script secret.jvs: Permission denied\n");
  EXPECT_EQ(secret.status, 1);
}

TEST_F(HostProgramTest, LibrariesBesideTheScriptFindTheirOwnImportsFromAnyFolder) {
  // Run from the folder above the script's: only the script's folder holds the libraries.
  fs::create_directories(dir_ / "app");
  // words.jvs uses one library by its name (bang.add) and one through the wildcard (upper without
  // a prefix), so both import forms are resolved from inside a library: "hi" becomes "HI", then
  // "HI!".
  TempDir::Write(dir_ / "app" / "main.jvs", "import words;\nprintln(words.shout('hi'));\n");
  TempDir::Write(dir_ / "app" / "words.jvs", "import bang;\nimport caps.*;\nfunction shout(s) {\n"
                                             "  return bang.add(upper(s));\n}\n");
  TempDir::Write(dir_ / "app" / "bang.jvs", "function add(s) {\n  return s + '!';\n}\n");
  TempDir::Write(dir_ / "app" / "caps.jvs", "function upper(s) {\n  return s.toUpperCase();\n}\n");
  RunResult r = Run(Jvs() + " app/main.jvs");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "HI!\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(HostProgramTest, JvsReportsAFileOfAnotherEncodingAsASyntaxError) {
  // The explicit length keeps the zero bytes: 2 for the byte order mark and 2 for each of the 9
  // characters make 20. The literal is split before the 1 because "\01" would be read as a single
  // octal escape.
  TempDir::Write(dir_ / "wide.jvs", std::string("\xFF\xFEp\0r\0i\0n\0t\0(\0" "1\0)\0;\0", 20));  // UTF-16
  RunResult r = Run(Jvs() + " wide.jvs");
  EXPECT_EQ(r.err, "SyntaxError: Line( 1 ) Text( r )\n  at wide.jvs line 1\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(HostProgramTest, JvsOnATerminalWithoutAScriptRunsWhatIsTyped) {
  // An unfinished function is continued under the "...> " prompt until its brace closes. Errors do
  // not end the session or lose its variables: x is still 6 when f(x) gives 7, and the final
  // status is 0. A var statement prints no value, hence the two prompts in a row.
  RunResult r = RunOnTerminal({"x = 6", "x * 7", "function f(a) {", "  return a + 1;", "}", "f(x);", "y = ;",
                               "print('p')", "var v = 3", "v", "nothing + 1"});
  EXPECT_EQ(r.out,
            "jvs> 6\n"
            "jvs> 42\n"
            "jvs> ...> ...> jvs> 7\n"
            "jvs> SyntaxError: Line( 1 ) Text( ; )\n  at line 1\n"
            "jvs> p\n"
            "jvs> jvs> 3\n"
            "jvs> Exception: ENameError => nothing\n  at line 1\n"
            "jvs> \n");
  EXPECT_EQ(r.status, 0);
  // Both lines are typed before any answer is read, so this shows that exit drops input that is
  // already waiting.
  RunResult exited = RunOnTerminal({"println('bye'); exit(3);", "println('not run');"});
  EXPECT_EQ(exited.out, "jvs> bye\n");
  EXPECT_EQ(exited.status, 3);
}

TEST_F(HostProgramTest, AnUnknownCodePageSettingIsRefused) {
  TempDir::Write(dir_ / "s.jvs", "print(1);");
  RunResult jvs = Run("JVSCRIPT_CODEPAGE=latin1 " + Jvs() + " s.jvs");
  EXPECT_EQ(jvs.status, 2);
  EXPECT_EQ(jvs.out, "");
  EXPECT_EQ(jvs.err, "jvs: JVSCRIPT_CODEPAGE: unknown code page \"latin1\" (use 932, cp932, sjis, shift_jis, 65001, "
                     "utf-8 or utf8)\n");
  // jvscript refuses the setting as well but still exits with 0, so the error text and the absent
  // log have to show it.
  RunResult jvscript = Run("JVSCRIPT_CODEPAGE=latin1 " + Jvscript() + " s.jvs");
  EXPECT_EQ(jvscript.status, 0);
  EXPECT_NE(jvscript.err.find("unknown code page \"latin1\""), std::string::npos) << jvscript.err;
  EXPECT_FALSE(fs::exists(dir_ / "s.log"));  // nothing ran
  // The accepted names listed above are in lower case; mixed case has to work too.
  EXPECT_EQ(Run("JVSCRIPT_CODEPAGE=Shift_JIS " + Jvs() + " s.jvs").out, "1");
}

TEST_F(HostProgramTest, AnUnknownDialogsSettingIsRefused) {
  TempDir::Write(dir_ / "s.jvs", "print(1);");
  RunResult jvs = Run("JVSCRIPT_DIALOGS=windows " + Jvs() + " s.jvs");
  EXPECT_EQ(jvs.status, 2);
  EXPECT_EQ(jvs.out, "");
  EXPECT_EQ(jvs.err, "jvs: JVSCRIPT_DIALOGS: unknown form \"windows\" (use console, desktop or gui)\n");
  RunResult jvscript = Run("JVSCRIPT_DIALOGS=windows " + Jvscript() + " s.jvs");
  EXPECT_EQ(jvscript.status, 0);
  EXPECT_NE(jvscript.err.find("unknown form \"windows\""), std::string::npos) << jvscript.err;
  // Run sets DISPLAY to nothing, which makes this the case without a display.
  EXPECT_FALSE(fs::exists(dir_ / "s.log"));  // nothing ran
  // Without a display, asking for the desktop is asking on the console.
  EXPECT_EQ(Run("JVSCRIPT_DIALOGS=Desktop " + Jvs() + " s.jvs").out, "1");
}

}  // namespace

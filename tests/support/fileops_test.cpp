/*
 * Runs the file helpers on real files in a temporary folder, new for each test, and checks the
 * contents, permissions, links and entries they leave behind. The fixture turns short names into
 * paths in that folder and counts its entries, so a leftover temporary file shows up as a wrong
 * count. Writes that break off halfway are provoked in a forked child with a small file size
 * limit, after which the parent inspects the shared folder. Failures are expected as EOSError.
 */
#include "support/fileops.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/myclasses.h"
#include "tests/support/temp_dir.h"

namespace {

class FileOpsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running on paths built from an empty folder
  // name.
  void SetUp() override { ASSERT_FALSE(dir_.Path().empty()); }
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // The number of entries of the folder (temporary files left behind show).
  int EntryCount() const { return static_cast<int>(ListDirectory(dir_.Path()).size()) - 2; }

  // Runs body in a child whose files may grow to limit bytes only; true when
  // body raised EOSError there.
  static bool FailsWithFileSizeLimit(rlim_t limit, const std::function<void()>& body) {
    // The size limit is set in a child process, so it ends with that child and the test runner can
    // go on writing large files.
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      // With SIGXFSZ ignored, a write beyond the limit returns an error instead of killing the
      // child, so body gets the chance to throw.
      const rlimit small{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &small);
      try {
        body();
      } catch (const EOSError&) {
        ::_exit(0);
      }
      ::_exit(1);
    }
    int status = 0;
    // A child that died from a signal, or left with 1 because body threw nothing, gives false.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  TempDir dir_;
};

TEST_F(FileOpsTest, SavesReplaceTheContentKeepingPermissionsAndFollowingLinks) {
  const std::string path = Path("a.txt");
  SaveFileAtomically(path, "first");
  EXPECT_EQ(TempDir::Read(path), "first");
  ::chmod(path.c_str(), 0640);
  // The target is relative, so it resolves against the folder that holds the link.
  ASSERT_EQ(::symlink("a.txt", Path("link").c_str()), 0);
  SaveFileAtomically(Path("link"), "second");
  EXPECT_EQ(TempDir::Read(path), "second");
  struct stat info {};
  // lstat looks at the link itself; a save that renamed a new file over the link would show a
  // regular file here.
  ASSERT_EQ(::lstat(Path("link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // These are a.txt and link; EntryCount has already taken off "." and "..".
  EXPECT_EQ(EntryCount(), 2);
  EXPECT_THROW(SaveFileAtomically(Path("missing/x"), "x"), EOSError);
}

TEST_F(FileOpsTest, AFailedSaveOrCopyLeavesTheOldFileAndNoTemporary) {
  const std::string path = Path("keep.txt");
  TempDir::Write(path, "old content");
  const std::string big(100000, 'x');
  TempDir::Write(Path("big"), big);
  // The save can write at most 1000 of the 100000 bytes, so it fails after it has begun.
  EXPECT_TRUE(FailsWithFileSizeLimit(1000, [&] { SaveFileAtomically(path, big); }));
  EXPECT_TRUE(FailsWithFileSizeLimit(1000, [&] { CopyFileReplacing(Path("big"), path); }));
  EXPECT_EQ(TempDir::Read(path), "old content");
  EXPECT_EQ(EntryCount(), 2);
}

TEST_F(FileOpsTest, CopyReplacesButNeverCopiesAFileOntoItself) {
  TempDir::Write(Path("src"), "source");
  TempDir::Write(Path("dst"), "old");
  CopyFileReplacing(Path("src"), Path("dst"));
  EXPECT_EQ(TempDir::Read(Path("dst")), "source");
  CopyFileReplacing(Path("src"), Path("new"));
  EXPECT_EQ(TempDir::Read(Path("new")), "source");

  ASSERT_EQ(::link(Path("src").c_str(), Path("hard").c_str()), 0);
  // The same file under its own name, through a hard link and through a differently spelled path:
  // comparing path strings would miss the last two.
  for (const std::string& same : {Path("src"), Path("hard"), dir_.Path() + "./src"}) {
    EXPECT_THROW(CopyFileReplacing(Path("src"), same), EOSError) << same;
  }
  EXPECT_EQ(TempDir::Read(Path("src")), "source");
  EXPECT_THROW(CopyFileReplacing(Path("missing"), Path("x")), EOSError);
  EXPECT_FALSE(FileExists(Path("x")));
}

TEST_F(FileOpsTest, MoveNeverReplacesAnExistingName) {
  TempDir::Write(Path("a"), "A");
  TempDir::Write(Path("b"), "B");
  EXPECT_THROW(MoveFileNoReplace(Path("a"), Path("b")), EOSError);
  EXPECT_EQ(TempDir::Read(Path("a")), "A");
  EXPECT_EQ(TempDir::Read(Path("b")), "B");
  MoveFileNoReplace(Path("a"), Path("c"));
  EXPECT_FALSE(FileExists(Path("a")));
  EXPECT_EQ(TempDir::Read(Path("c")), "A");
  EXPECT_THROW(MoveFileNoReplace(Path("missing"), Path("d")), EOSError);
}

TEST_F(FileOpsTest, MoveAcrossFileSystemsCopiesThenRemovesTheSource) {
  struct stat here {}, shm {};
  ASSERT_EQ(::stat(dir_.Path().c_str(), &here), 0);
  // A plain rename works only within one file system, so the test needs a folder on another
  // device.
  if (::stat("/dev/shm", &shm) != 0 || shm.st_dev == here.st_dev) GTEST_SKIP() << "no second file system";
  // The process id keeps simultaneous test runs from using the same name.
  const std::string other = "/dev/shm/jvs_move_" + std::to_string(::getpid());
  TempDir::Write(Path("a"), "A");
  MoveFileNoReplace(Path("a"), other);
  EXPECT_FALSE(FileExists(Path("a")));
  EXPECT_EQ(TempDir::Read(other), "A");
  TempDir::Write(Path("b"), "B");
  // The first move left its file at this name, so the no-replace rule is now tested across
  // devices.
  EXPECT_THROW(MoveFileNoReplace(Path("b"), other), EOSError);
  EXPECT_EQ(TempDir::Read(other), "A");
  EXPECT_EQ(TempDir::Read(Path("b")), "B");
  ::unlink(other.c_str());
}

TEST_F(FileOpsTest, DirectoriesAreMadeWithTheirParentsListedInOrderAndRemoved) {
  ForceDirectories(Path("x/y/z/"));
  EXPECT_TRUE(DirectoryExists(Path("x/y/z")));
  EXPECT_THROW(ForceDirectories(""), EOSError);
  TempDir::Write(Path("file"), "");
  EXPECT_THROW(ForceDirectories(Path("file/sub")), EOSError);

  TempDir::Write(Path("x/b.txt"), "");
  TempDir::Write(Path("x/.hidden"), "");
  const auto entries = ListDirectory(Path("x/"));
  ASSERT_EQ(entries.size(), 5u);
  // Hidden names and the two dot entries are part of the sorted result, hence five entries for
  // three real ones.
  const char* names[] = {".", "..", ".hidden", "b.txt", "y"};
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].name, names[i]);
  EXPECT_TRUE(entries[0].directory);
  EXPECT_FALSE(entries[0].hidden);
  EXPECT_TRUE(entries[2].hidden);
  EXPECT_FALSE(entries[3].directory);
  EXPECT_TRUE(entries[4].directory);
  EXPECT_TRUE(ListDirectory(Path("missing")).empty());

  EXPECT_THROW(RemoveDirectory(Path("x/y")), EOSError);  // not empty
  RemoveDirectory(Path("x/y/z"));
  EXPECT_FALSE(DirectoryExists(Path("x/y/z")));
  EXPECT_THROW(DeleteFile(Path("x/y")), EOSError);  // a folder is no file
}

}  // namespace

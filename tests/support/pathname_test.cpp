/*
 * Checks functions that cut, change and expand slash-delimited path names. Apart from the
 * expansion of a relative name, which needs the process's current directory, the expected results
 * follow from the text alone.
 */
#include "support/pathname.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// In each row filePath followed by name gives path again. The directory drops the final slash,
// except for the root and after a doubled slash ("x//"). The extension starts at the last dot of
// the name, so ".profile" is all extension and the dot in "a.b/c" does not count.
TEST(PathNameTest, PartsOfSlashDelimitedNames) {
  struct Case {
    const char* path;
    const char* name;
    const char* filePath;
    const char* dir;
    const char* ext;
  };
  const Case cases[] = {
      {"/dir/name.txt", "name.txt", "/dir/", "/dir", ".txt"},
      {"/name.txt", "name.txt", "/", "/", ".txt"},
      {"name", "name", "", "", ""},
      {"a.b/c", "c", "a.b/", "a.b", ""},
      {"dir/.profile", ".profile", "dir/", "dir", ".profile"},
      {"x//y.tar.gz", "y.tar.gz", "x//", "x//", ".gz"},
      {"dir/", "", "dir/", "dir", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFilePath(c.path), c.filePath) << c.path;
    EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
    EXPECT_EQ(ExtractFileDrive(c.path), "") << c.path;
  }
}

TEST(PathNameTest, ChangingTheExtensionAndTheFinalDelimiter) {
  EXPECT_EQ(ChangeFileExt("/dir/name.txt", ".log"), "/dir/name.log");
  EXPECT_EQ(ChangeFileExt("/dir/name.txt", ""), "/dir/name");
  EXPECT_EQ(ChangeFileExt("a.b/name", ".c"), "a.b/name.c");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp/"), "/tmp/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp/"), "/tmp");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp"), "/tmp");
  // Empty stays empty; adding a slash would turn "no directory" into the root.
  EXPECT_EQ(DirectoryNameWithDelimiter(""), "");
  EXPECT_EQ(DirectoryNameWithDelimiter("a/b"), "a/b/");
  EXPECT_EQ(DirectoryNameWithDelimiter("/"), "/");
}

TEST(PathNameTest, ExpandingResolvesTheTextAgainstTheCurrentDirectory) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  EXPECT_EQ(ExpandFileName("/a/./b//c/../d"), "/a/b/d");
  EXPECT_EQ(ExpandFileName("/.."), "/");
  // In the root directory, here is itself "/", and prefixing it would expect "//x.txt".
  EXPECT_EQ(ExpandFileName("x.txt"), (here == "/" ? "" : here) + "/x.txt");
  EXPECT_EQ(ExpandFileName("/a/b/"), "/a/b/");
}

}  // namespace

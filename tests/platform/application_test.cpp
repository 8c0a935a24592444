/*
 * Checks that the running program's path is absolute and splits exactly into its directory,
 * trailing slash included, and the test binary's own file name.
 */
#include "platform/application.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ApplicationTest, ProgramPathAndDirectoryNameTheRunningProgram) {
  const std::string& path = platform::ProgramPath();
  const std::string directory = platform::ProgramDirectory();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(directory.back(), '/');
  EXPECT_EQ(path.substr(0, directory.size()), directory);
  EXPECT_EQ(path.substr(directory.size()), "jvs_unit_tests");
}

}  // namespace

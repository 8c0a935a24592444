// Libraries loaded on first use: the entry points of a library that loads,
// and the failure texts of one that does not or lacks a symbol.
#include "support/shared_library.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

#define JVS_TEST_MATH_ENTRY_POINTS(ENTRY) ENTRY(cos) ENTRY(sqrt)
JVS_SHARED_LIBRARY(TMathLibrary, JVS_TEST_MATH_ENTRY_POINTS);

TEST(SharedLibrary, EntryPointsOfTheFirstNameThatLoadsAreFoundOnce) {
  const auto& first = LoadSharedLibrary<TMathLibrary>({"libjvs_no_such_library.so", "libm.so.6"}, "libm");
  ASSERT_NE(first.Entries(), nullptr) << first.failure;
  EXPECT_EQ(first.Entries()->cos(0.0), 1.0);
  EXPECT_EQ(first.Entries()->sqrt(9.0), 3.0);
  // Later calls get what the first one loaded.
  EXPECT_EQ(&LoadSharedLibrary<TMathLibrary>({"libm.so.6"}, "libm"), &first);
}

TEST(SharedLibrary, AMissingLibraryOrSymbolSaysWhat) {
  TSharedLibrary missing({"libjvs_no_such_library.so.1", "libjvs_no_such_library.so"}, "the test library");
  EXPECT_FALSE(missing.Complete());
  EXPECT_EQ(missing.Failure().rfind("cannot load the test library: libjvs_no_such_library.so.1", 0), 0u)
      << missing.Failure();
  EXPECT_EQ(missing.Find("cos"), nullptr);

  TSharedLibrary math({"libm.so.6"}, "libm");
  EXPECT_TRUE(math.Complete()) << math.Failure();
  EXPECT_NE(math.Find("cos"), nullptr);
  EXPECT_EQ(math.Find("jvs_no_such_symbol"), nullptr);
  EXPECT_FALSE(math.Complete());
  EXPECT_EQ(math.Failure(), "libm lacks jvs_no_such_symbol");
}

}  // namespace

/*
 * Tests a list sort, a pointer list, a binary formatter, a file stream and a named mutex through
 * their public calls. The sort is checked against a plain quicksort kept here, element by element,
 * so the order of equal keys counts too. The stream tests work on real files in a temporary
 * directory and compare the bytes left on disk with what the calls returned. The mutex tests fork
 * child processes, because ownership is recursive within a thread and a second lock there would
 * prove nothing. A child reports through its exit status or a pipe, since a failed expectation
 * inside it would not reach the parent's test result.
 */
#include "support/myclasses.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "tests/support/temp_dir.h"

namespace {

// --- ListQuickSort ---------------------------------------------------------

// The textbook form of the sort (unbounded scans, plain recursion), for a
// comparator that is a consistent order.
template <typename T, typename Compare>
void ReferenceSort(std::vector<T>& items, int low, int high, Compare compare) {
  // The left part is sorted by recursion and the right part by another round with a new low. For
  // {3, 1, 2} the pivot is 1: 3 and 1 swap, giving {1, 3, 2} with i = 1 and j = 0, and the next
  // round sorts positions 1 to 2. The range must hold at least one element, because the pivot is
  // read before any bound is checked.
  do {
    // Must be a copy: the swaps below can move the pivot element, and a reference would then
    // change value in the middle of a pass.
    const T pivot = items[static_cast<size_t>((low + high) / 2)];
    int i = low;
    int j = high;
    // The scans need no bounds check: the pivot stops them in the first pass, and elements already
    // swapped to the far side stop them afterwards. This holds only while the comparator is
    // consistent.
    do {
      while (compare(items[static_cast<size_t>(i)], pivot) < 0) ++i;
      while (compare(items[static_cast<size_t>(j)], pivot) > 0) --j;
      // The case i == j has to be included. Both scans may stop on the same element, and without
      // the step past it the loop would never end.
      if (i <= j) {
        std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (low < j) ReferenceSort(items, low, j, compare);
    low = i;
  } while (low < high);
}

using Pair = std::pair<int, int>;  // sorted by .first; .second shows where equal keys end up

// Looks at .first alone, so pairs with equal keys compare as 0 although their .second differs.
int CompareFirst(const Pair& element, const Pair& pivot) {
  return element.first < pivot.first ? -1 : (element.first > pivot.first ? 1 : 0);
}

// Tags each key with its starting position: {5, 5} becomes (5, 0), (5, 1).
std::vector<Pair> NumberedPairs(const std::vector<int>& keys) {
  std::vector<Pair> pairs;
  for (size_t i = 0; i < keys.size(); ++i) pairs.emplace_back(keys[i], static_cast<int>(i));
  return pairs;
}

// Compares whole pairs, so ListQuickSort must make the same swaps as the reference and not merely
// produce some sorted order. For {5, 5, 5, 5} the reference leaves the starting positions as 2, 3,
// 0, 1; a stable sort would give 0, 1, 2, 3 and fail here.
TEST(ListQuickSortTest, OrdersExactlyAsTheClassicMiddlePivotQuicksort) {
  // The fixed seed gives the same keys on every run, so a failure can be repeated.
  std::mt19937 random(12345);
  std::vector<std::vector<int>> inputs = {
      {2, 1}, {3, 1, 2}, {5, 5, 5, 5}, {1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}, {2, 1, 2, 1, 2, 1, 2},
  };
  for (int size : {10, 57, 300, 1000}) {
    std::vector<int> keys(static_cast<size_t>(size));
    for (int& key : keys) key = static_cast<int>(random() % 20);  // many equal keys
    inputs.push_back(keys);
  }
  for (const std::vector<int>& keys : inputs) {
    std::vector<Pair> expected = NumberedPairs(keys);
    ReferenceSort(expected, 0, static_cast<int>(expected.size()) - 1, CompareFirst);
    std::vector<Pair> sorted = NumberedPairs(keys);
    ListQuickSort(sorted, CompareFirst);
    EXPECT_EQ(sorted, expected) << "size " << keys.size();
    // Guards against both sorts being wrong in the same way, which the comparison above could not
    // show.
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                               [](const Pair& a, const Pair& b) { return a.first < b.first; }));
  }
}

TEST(ListQuickSortTest, ListsShorterThanTwoCallNoComparison) {
  for (size_t size : {0u, 1u}) {
    std::vector<int> items(size, 7);
    int calls = 0;
    // The comma expression counts the call and then returns 0, meaning equal.
    ListQuickSort(items, [&calls](int, int) { return ++calls, 0; });
    EXPECT_EQ(calls, 0) << "size " << size;
  }
}

// With these comparators the pivot no longer stops a scan: under "always less" an unbounded upward
// scan would run past the last element. No particular order is expected, only that the call
// returns and that the elements survive.
TEST(ListQuickSortTest, InconsistentComparatorsStayInsideTheList) {
  std::mt19937 random(99);
  const std::vector<std::pair<const char*, std::function<int(int, int)>>> comparators = {
      {"always greater", [](int, int) { return 1; }},
      {"always less", [](int, int) { return -1; }},
      {"equal is greater", [](int a, int b) { return a < b ? -1 : 1; }},
      {"equal is less", [](int a, int b) { return a > b ? 1 : -1; }},
      {"random", [&random](int, int) { return static_cast<int>(random() % 3) - 1; }},
  };
  for (const auto& [name, compare] : comparators) {
    std::vector<int> items(2000);
    // Gives the values 0 to 49, forty times each.
    for (size_t i = 0; i < items.size(); ++i) items[i] = static_cast<int>(i % 50);
    std::vector<int> before = items;
    ListQuickSort(items, compare);
    // Sorting both copies with std::sort removes the differences in order, so a lost, doubled or
    // foreign element is what remains to be seen.
    std::sort(before.begin(), before.end());
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, before) << name << ": the sort must only permute";
  }
}

// --- TListPlus -------------------------------------------------------------

TEST(ListPlusTest, KeepsPointersInOrderAndChecksIndices) {
  int a = 1, b = 2, c = 3;
  TListPlus list;
  EXPECT_EQ(list.Add(&a), 0);
  EXPECT_EQ(list.Add(&c), 1);
  list.Insert(1, &b);
  // An index equal to Count() is valid for Insert and appends, and a null pointer is an ordinary
  // element. The list is now a, b, c, null.
  list.Insert(3, nullptr);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list[0], &a);
  EXPECT_EQ(list[1], &b);
  EXPECT_EQ(list.Get(2), &c);
  EXPECT_EQ(list.Get(3), nullptr);
  list.Delete(3);
  list.Set(0, &c);
  EXPECT_EQ(list[0], &c);

  // Three elements remain, so index 3 is out of range for Get, Set and Delete, while Insert first
  // fails at 4.
  EXPECT_THROW(list.Get(3), EListError);
  EXPECT_THROW(list.Get(-1), EListError);
  EXPECT_THROW(list.Set(3, &a), EListError);
  EXPECT_THROW(list.Delete(3), EListError);
  EXPECT_THROW(list.Insert(4, &a), EListError);
  EXPECT_THROW(list.Insert(-1, &a), EListError);
  EXPECT_THROW(list.SetCount(-1), EListError);

  // Growing from 3 to 5 fills the new places with null pointers, and shrinking drops elements from
  // the end.
  list.SetCount(5);
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list[4], nullptr);
  list.SetCount(1);
  EXPECT_EQ(list.Count(), 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(ListPlusTest, SortHandsTheContextToTheCompareRoutine) {
  std::vector<int> values = {4, 1, 3, 5, 2};
  TListPlus list;
  // The list holds the addresses of the vector's elements, so values must not be resized while the
  // list is in use.
  for (int& value : values) list.Add(&value);
  struct Context {
    int direction;
    int calls;
  };
  // The routine captures nothing and takes its direction and call counter from the context
  // pointer. With direction -1, element 4 against pivot 3 gives -1, so 4 is placed first. The
  // plain subtraction cannot overflow for values this small.
  auto compare = [](void* context, void* element, void* pivot) {
    auto* settings = static_cast<Context*>(context);
    ++settings->calls;
    return settings->direction * (*static_cast<int*>(element) - *static_cast<int*>(pivot));
  };
  // The second round starts from the ascending result of the first, so it has to reverse the whole
  // list.
  for (int direction : {1, -1}) {
    Context context{direction, 0};
    list.Sort(compare, &context);
    std::vector<int> order;
    for (int i = 0; i < list.Count(); ++i) order.push_back(*static_cast<int*>(list[i]));
    EXPECT_EQ(order, direction > 0 ? (std::vector<int>{1, 2, 3, 4, 5})
                                   : (std::vector<int>{5, 4, 3, 2, 1}));
    EXPECT_GT(context.calls, 0);
  }

  TListPlus single;
  single.Add(&values[0]);
  Context context{1, 0};
  single.Sort(compare, &context);
  EXPECT_EQ(context.calls, 0);
}

// --- IntToBin --------------------------------------------------------------

TEST(IntToBinTest, BinaryDigitsOfTheTwosComplementWithoutLeadingZeros) {
  // Zero consists of leading zeros only and so gives the empty string. Negative values use the
  // full 32 digits: -2 is 31 ones and a zero, while INT32_MAX needs just 31 digits.
  const std::pair<int32_t, std::string> cases[] = {
      {0, ""},
      {1, "1"},
      {2, "10"},
      {5, "101"},
      {255, "11111111"},
      {INT32_MAX, std::string(31, '1')},
      {-1, std::string(32, '1')},
      {INT32_MIN, "1" + std::string(31, '0')},
      {-2, std::string(31, '1') + "0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(IntToBin(value), text) << value;
}

// --- TSafeFileStream -------------------------------------------------------

class SafeFileStreamTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test builds paths on an empty
  // directory name.
  void SetUp() override { ASSERT_FALSE(dir_.Path().empty()); }

  std::string Path(const std::string& name) const { return dir_.Path(name); }

  static bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
  }

  // The subject is the file path for a failed open and the class name for a call on a closed
  // stream.
  static std::string OpenErrorText(const std::string& subject) {
    return platform::LocalText("ファイル " + subject + " は開けません");
  }

  TempDir dir_;
};

TEST_F(SafeFileStreamTest, MissingFileOpensOnlyWithWriteAccessWhichCreatesIt) {
  TSafeFileStream stream;
  const std::string path = Path("missing.txt");
  // Read-write access does not create the file either; plain write access does. The cast is needed
  // because the bitwise or yields an int, and the braced list must have a single element type.
  for (uint16_t mode : {TSafeFileStream::kOpenRead, TSafeFileStream::kOpenReadWrite,
                        uint16_t(TSafeFileStream::kOpenRead | TSafeFileStream::kShareDenyWrite)}) {
    EXPECT_FALSE(stream.Open(path, mode, false)) << mode;
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_FALSE(Exists(path)) << mode;
  }

  const uint16_t writeMode = TSafeFileStream::kOpenWrite | TSafeFileStream::kShareDenyWrite;
  ASSERT_TRUE(stream.Open(path, writeMode, false));
  EXPECT_TRUE(stream.IsOpen());
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.FileName(), path);
  EXPECT_EQ(stream.Mode(), writeMode);
  stream.Close();
  EXPECT_FALSE(stream.IsOpen());
  // Mode() returns the access and share bits as passed to Open, and falls back to 0 on closing.
  EXPECT_EQ(stream.Mode(), 0);
}

TEST_F(SafeFileStreamTest, FailedOpenRaisesWithTheFileNameWhenAsked) {
  TSafeFileStream stream;
  const std::string path = Path("missing.txt");
  try {
    stream.Open(path, TSafeFileStream::kOpenRead, true);
    // Reached only if Open returns although the last argument asked it to raise.
    FAIL() << "no exception";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.what(), OpenErrorText(path));
  }
  // Neither a directory nor the undefined access mode 3 counts as a file.
  EXPECT_FALSE(stream.Open(dir_.Path(), TSafeFileStream::kOpenRead, false));
  EXPECT_FALSE(stream.Open(Path("both.txt"), 3, false));
  EXPECT_FALSE(Exists(Path("both.txt")));
}

TEST_F(SafeFileStreamTest, OperationsOnAClosedStreamRaiseNamingTheClass) {
  TSafeFileStream stream;
  char buffer[4] = {};
  const std::string expected = OpenErrorText("TSafeFileStream");
  // Each call is wrapped so that one loop can check them all for the same exception and text.
  // Flush and Close stand apart below because they do not raise on a closed stream.
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"Read", [&] { stream.Read(buffer, sizeof buffer); }},
      {"Write", [&] { stream.Write(buffer, sizeof buffer); }},
      {"Seek", [&] { stream.Seek(0, TSeekOrigin::Beginning); }},
      {"Size", [&] { stream.Size(); }},
      {"SetSize", [&] { stream.SetSize(0); }},
  };
  for (const auto& [name, operation] : operations) {
    try {
      operation();
      ADD_FAILURE() << name << ": no exception";
    } catch (const EFOpenError& error) {
      EXPECT_EQ(error.what(), expected) << name;
    }
  }
  EXPECT_FALSE(stream.Flush());
  stream.Close(true);  // nothing open: nothing happens
}

TEST_F(SafeFileStreamTest, WritingOverwritesFromTheStartAndKeepsTheTail) {
  const std::string path = Path("data.bin");
  TempDir::Write(path, "0123456789");
  TSafeFileStream stream;
  // Opening for writing does not truncate: the size is still 10, and three written bytes replace
  // only the first three.
  ASSERT_TRUE(stream.Open(path, TSafeFileStream::kOpenWrite, false));
  EXPECT_EQ(stream.Size(), 10);
  EXPECT_EQ(stream.Write("abc", 3), 3u);
  EXPECT_TRUE(stream.Flush());
  stream.Close();
  EXPECT_EQ(TempDir::Read(path), "abc3456789");
}

TEST_F(SafeFileStreamTest, ReadsSeeksAndResizes) {
  const std::string path = Path("data.bin");
  TempDir::Write(path, "0123456789");
  TSafeFileStream stream;
  ASSERT_TRUE(stream.Open(path, TSafeFileStream::kOpenReadWrite, false));

  char buffer[16] = {};
  // Three back from the end of ten bytes is offset 7. The short read that follows is reported
  // through its count, not by an exception.
  EXPECT_EQ(stream.Seek(-3, TSeekOrigin::End), 7);
  EXPECT_EQ(stream.Read(buffer, 5), 3u);  // only three bytes are left
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(stream.Read(buffer, 5), 0u);  // at the end
  EXPECT_EQ(stream.Seek(2, TSeekOrigin::Beginning), 2);
  EXPECT_EQ(stream.Seek(3, TSeekOrigin::Current), 5);
  EXPECT_EQ(stream.Position(), 5);
  // A target before the start is answered with -1, whereas the negative size further down raises
  // EOSError.
  EXPECT_EQ(stream.Seek(-1, TSeekOrigin::Beginning), -1);

  stream.SetSize(4);
  EXPECT_EQ(stream.Size(), 4);
  EXPECT_EQ(stream.Position(), 4);
  // Growing the file again adds zero bytes; the old "45" does not come back.
  stream.SetSize(6);
  EXPECT_EQ(stream.Size(), 6);
  EXPECT_THROW(stream.SetSize(-1), EOSError);
  stream.Close();
  // The length 6 is passed explicitly because a string built from the literal alone would stop at
  // the first zero byte.
  EXPECT_EQ(TempDir::Read(path), std::string("0123\0\0", 6));
}

TEST_F(SafeFileStreamTest, ReadOnlyStreamsWriteNothing) {
  const std::string path = Path("data.bin");
  TempDir::Write(path, "abc");
  TSafeFileStream stream;
  ASSERT_TRUE(stream.Open(path, TSafeFileStream::kOpenRead | TSafeFileStream::kShareExclusive, false));
  // Writing without write access returns a count of 0 and raises nothing, so callers have to check
  // the count.
  EXPECT_EQ(stream.Write("xyz", 3), 0u);
  char buffer[3];
  EXPECT_EQ(stream.Read(buffer, 3), 3u);
  stream.Close();
  EXPECT_EQ(TempDir::Read(path), "abc");
}

TEST_F(SafeFileStreamTest, CloseDeletesOnlyAnEmptyFileAndOnlyWhenAsked) {
  struct Case {
    const char* contents;
    bool deleteIfEmpty;
    bool remains;
  };
  const Case cases[] = {
      {"", true, false},
      {"", false, true},
      {"x", true, true},
  };
  for (const Case& c : cases) {
    const std::string path = Path("close.txt");
    TempDir::Write(path, c.contents);
    TSafeFileStream stream;
    ASSERT_TRUE(stream.Open(path, TSafeFileStream::kOpenRead, false));
    // The stream has read access only, yet the empty file is still removed when asked. A file with
    // contents stays even with the flag set.
    stream.Close(c.deleteIfEmpty);
    EXPECT_EQ(Exists(path), c.remains) << '"' << c.contents << "\" " << c.deleteIfEmpty;
    ::unlink(path.c_str());
  }
}

TEST_F(SafeFileStreamTest, OpeningAgainClosesTheFirstFileWithoutDeletingIt) {
  TSafeFileStream stream;
  ASSERT_TRUE(stream.Open(Path("first.txt"), TSafeFileStream::kOpenWrite, false));
  // first.txt is empty at this point, so it would vanish if the implied close used the delete
  // option.
  ASSERT_TRUE(stream.Open(Path("second.txt"), TSafeFileStream::kOpenWrite, false));
  EXPECT_TRUE(Exists(Path("first.txt")));
  EXPECT_EQ(stream.FileName(), Path("second.txt"));
}

// Both threads share one stream and therefore one file position. Writing a block and advancing the
// position must act as one step, or blocks would overlap or mix.
TEST_F(SafeFileStreamTest, ConcurrentWritersEachWriteWholeBlocks) {
  TSafeFileStream stream;
  ASSERT_TRUE(stream.Open(Path("shared.bin"), TSafeFileStream::kOpenWrite, false));
  constexpr int kBlocks = 200;
  constexpr size_t kBlockSize = 512;
  auto writer = [&stream](char fill) {
    const std::string block(kBlockSize, fill);
    for (int i = 0; i < kBlocks; ++i) stream.Write(block.data(), block.size());
  };
  std::thread first(writer, 'a');
  std::thread second(writer, 'b');
  first.join();
  second.join();
  // 2 * 200 * 512 = 204800 bytes; two blocks written at the same offset would leave the file
  // shorter.
  EXPECT_EQ(stream.Size(), static_cast<int64_t>(2 * kBlocks * kBlockSize));
  stream.Close();
  const std::string contents = TempDir::Read(Path("shared.bin"));
  for (size_t at = 0; at < contents.size(); at += kBlockSize) {
    // The first byte of a block says which thread wrote it, and the other 511 must match it. The
    // order of the blocks is left open.
    EXPECT_EQ(contents.substr(at, kBlockSize), std::string(kBlockSize, contents[at])) << at;
  }
}

TEST_F(SafeFileStreamTest, ShareModesExcludeOtherOpensAtOnce) {
  using S = TSafeFileStream;
  const uint16_t readSharing = S::kOpenRead | S::kShareDenyWrite;
  const uint16_t readAlone = S::kOpenRead | S::kShareExclusive;
  const uint16_t writeSharing = S::kOpenWrite | S::kShareDenyWrite;
  const uint16_t writeAlone = S::kOpenWrite | S::kShareExclusive;
  struct Case {
    uint16_t first, second;
    bool secondOpens;
  };
  // The table behaves like shared and exclusive locks. Deny-write opens coexist, even a reader
  // with a writer, and an exclusive open clashes with either kind. Opens with kShareDenyNone or no
  // share mode take no part, so they get along with an exclusive one in either order.
  const Case cases[] = {
      {readSharing, readSharing, true},  {readSharing, writeSharing, true}, {readSharing, readAlone, false},
      {readAlone, readSharing, false},   {writeAlone, readSharing, false},  {writeSharing, writeAlone, false},
      {readAlone, S::kOpenRead, true},   {S::kOpenRead | S::kShareDenyNone, readAlone, true},
  };
  const std::string path = Path("shared.txt");
  TempDir::Write(path, "x");
  for (const Case& c : cases) {
    S first, second;
    ASSERT_TRUE(first.Open(path, c.first, false));
    EXPECT_EQ(second.Open(path, c.second, false), c.secondOpens) << c.first << " then " << c.second;
    // Closing the first lets any second open through.
    first.Close();
    // Where second was already open, this opens it again on the same file. That works for the
    // exclusive mode only because Open gives up the earlier file first.
    EXPECT_TRUE(second.Open(path, c.second, false)) << c.first << " then " << c.second;
  }
}

TEST_F(SafeFileStreamTest, ReadLineTakesOneLineAndOtherOperationsContinueAfterIt) {
  const std::string path = Path("lines.txt");
  const std::string longLine(200000, 'x');  // longer than one read-ahead block
  TempDir::Write(path, "ab\r\n" + longLine + "\ncd\nef");
  TSafeFileStream stream;
  ASSERT_TRUE(stream.Open(path, TSafeFileStream::kOpenReadWrite, false));
  EXPECT_EQ(stream.ReadLine(), "ab\r\n");
  // Position() counts the bytes handed out, here the four of "ab\r\n", however far the stream has
  // read ahead.
  EXPECT_EQ(stream.Position(), 4);
  EXPECT_FALSE(stream.AtEnd());
  EXPECT_EQ(stream.ReadLine(), longLine + "\n");
  char buffer[2];
  // Read must go on right after the last returned line, at offset 4 + 200001 = 200005, and not
  // where the read-ahead ended.
  ASSERT_EQ(stream.Read(buffer, 2), 2u);
  EXPECT_EQ(std::string(buffer, 2), "cd");
  EXPECT_EQ(stream.ReadLine(), "\n");
  EXPECT_EQ(stream.Write("EF", 2), 2u);  // lands where the last line begins
  // The write ended at the end of the file. An empty result can only mean the end, since a blank
  // line comes back as "\n".
  EXPECT_EQ(stream.ReadLine(), "");
  stream.Seek(-2, TSeekOrigin::End);
  EXPECT_EQ(stream.ReadLine(), "EF");  // no line feed: up to the end
  EXPECT_TRUE(stream.AtEnd());
  EXPECT_EQ(stream.ReadLine(), "");
}

// --- TMutex ----------------------------------------------------------------

// Runs body in a child process and returns its exit status (-1 when it did
// not exit normally). The child leaves without running any test teardown.
int InChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  // Locals of body are destroyed when it returns, so a TMutex declared there is closed properly. A
  // body that calls _exit itself skips those destructors and ends with the mutex still open.
  if (child == 0) ::_exit(body());
  int status = 0;
  // A child killed by a signal gives -1, so a crash cannot be taken for the success status 0.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class NamedMutexTest : public ::testing::Test {
 protected:
  // A name of this test run, so runs never meet each other's mutexes.
  std::string FreshName() {
    // The counter restarts at 0 with each test's fixture, so tests in one process use the same
    // names again and rely on TearDown to remove them.
    return Also("jvs-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
  }
  // Another name to remove after the test.
  std::string Also(const std::string& name) {
    names_.push_back(name);
    return name;
  }
  void TearDown() override {
    // Runs after the test body has ended, when the mutex objects local to it are already
    // destroyed.
    for (const std::string& name : names_) TMutex::Unlink(name);
  }

  // Whether a fresh process could take the mutex within timeout milliseconds.
  static bool OtherProcessCanTake(const std::string& name, uint32_t timeout = 0) {
    // Status 0 requires both the lock and the unlock to work. A false result therefore also covers
    // a child that could not open the mutex or crashed. A timeout of 0 makes it a single attempt
    // without waiting.
    return InChild([&] {
             TMutex mutex(name);
             mutex.SetTimeout(timeout);
             return mutex.TryLock() && mutex.Unlock() ? 0 : 1;
           }) == 0;
  }

  std::vector<std::string> names_;
  int counter_ = 0;
};

TEST_F(NamedMutexTest, ExistedTellsWhetherAnotherUserHasTheNameOpen) {
  const std::string name = FreshName();
  // The child keeps its mutex open until the parent has looked.
  int looked[2];
  // One pipe runs each way: opened carries the child's answer to the parent, looked tells the
  // child that it may end.
  int opened[2];
  ASSERT_EQ(::pipe(looked), 0);
  ASSERT_EQ(::pipe(opened), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    TMutex first(name);
    const char answer = first.IsOpen() && !first.Existed() ? 'y' : 'n';
    if (::write(opened[1], &answer, 1) != 1) ::_exit(1);
    // Blocks until the parent has written, which keeps first open meanwhile. The _exit below skips
    // its destructor, so the name is given up by the end of the process.
    char done = 0;
    ::_exit(::read(looked[0], &done, 1) == 1 ? 0 : 1);
  }
  char answer = 0;
  // Waits until the child has created the mutex; without this, second could be the one to create
  // it.
  ASSERT_EQ(::read(opened[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  {
    TMutex second(name);
    EXPECT_TRUE(second.IsOpen());
    EXPECT_TRUE(second.Existed());
    EXPECT_EQ(second.Name(), name);
    EXPECT_EQ(second.Timeout(), 10000u);
  }
  // Sent only after second has gone out of scope, so the child is the last user of the name.
  ASSERT_EQ(::write(looked[1], "x", 1), 1);
  int status = 0;
  // The child must have ended before the name is opened again, or Existed() could still be true.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (int fd : {looked[0], looked[1], opened[0], opened[1]}) ::close(fd);

  // Nobody has it open any more: the name is gone, as a mutex goes with its
  // last handle.
  TMutex after(name);
  EXPECT_FALSE(after.Existed());
  TMutex again(name);  // the same process counts as well
  EXPECT_TRUE(again.Existed());
}

TEST_F(NamedMutexTest, TheLastUserRemovesTheName) {
  const std::string name = FreshName();
  EXPECT_EQ(InChild([&] {
              TMutex mutex(name);
              return mutex.IsOpen() && !mutex.Existed() ? 0 : 1;
            }),
            0);
  // A process that ends without closing leaves the name behind in the
  // system; its share goes with it all the same.
  EXPECT_EQ(InChild([&] {
              auto* leaked = new TMutex(name);
              // Existed() being false here also shows that the first child's normal close removed
              // the name. The lock is taken and never released, so this child ends as both user
              // and owner.
              if (leaked->Existed() || leaked->Lock() != TMutex::kWaitObject0) ::_exit(1);
              ::_exit(0);
              // Not reached; it gives the lambda the int result that InChild's parameter type
              // needs.
              return 0;
            }),
            0);
  TMutex fresh(name);
  EXPECT_FALSE(fresh.Existed());
  fresh.SetTimeout(0);
  // TryLock fails on a mutex whose owner died, so success shows that nothing of the leaked one was
  // carried over.
  EXPECT_TRUE(fresh.TryLock());  // a new mutex: nothing abandoned
  EXPECT_TRUE(fresh.Unlock());
}

TEST_F(NamedMutexTest, TryLockInAnotherProcessTimesOutWhileTheOwnerHoldsIt) {
  const std::string name = FreshName();
  TMutex mutex(name);
  ASSERT_EQ(mutex.Lock(), TMutex::kWaitObject0);

  // Status 1 means the child got the mutex, 2 that it gave up too early. The limit of 140 ms
  // leaves some slack below the timeout of 150. InChild returns only when the child has ended, so
  // the parent holds the mutex throughout.
  const int waited = InChild([&] {
    TMutex other(name);
    other.SetTimeout(150);
    const auto start = std::chrono::steady_clock::now();
    if (other.TryLock()) return 1;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return elapsed >= std::chrono::milliseconds(140) ? 0 : 2;
  });
  EXPECT_EQ(waited, 0);
  EXPECT_FALSE(OtherProcessCanTake(name, 0));

  EXPECT_TRUE(mutex.Unlock());
  EXPECT_TRUE(OtherProcessCanTake(name, 0));
}

TEST_F(NamedMutexTest, OwnershipIsRecursiveAndReleasedAsOftenAsTaken) {
  const std::string name = FreshName();
  TMutex mutex(name);
  EXPECT_FALSE(mutex.Unlock());  // not owned yet
  // Lock and TryLock add to the same depth: 1 here, 2 after TryLock. The first Unlock brings it to
  // 1, which still shuts out other processes, the second to 0, and a third has nothing to release.
  ASSERT_EQ(mutex.Lock(), TMutex::kWaitObject0);
  mutex.SetTimeout(0);
  ASSERT_TRUE(mutex.TryLock());
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_FALSE(OtherProcessCanTake(name));
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_TRUE(OtherProcessCanTake(name));
  EXPECT_FALSE(mutex.Unlock());
}

TEST_F(NamedMutexTest, AnOwnerThatEndsWithoutReleasingIsNoticed) {
  const std::string name = FreshName();
  auto dieHolding = [&] {
    return InChild([&] {
      TMutex mutex(name);
      if (mutex.Lock() != TMutex::kWaitObject0) return 1;
      ::_exit(0);  // ends holding it
    });
  };

  // TryLock reports the abandonment as failure and does not keep the mutex.
  TMutex mutex(name);
  mutex.SetTimeout(1000);
  ASSERT_EQ(dieHolding(), 0);
  EXPECT_FALSE(mutex.TryLock());
  EXPECT_FALSE(mutex.Unlock());
  // The failed TryLock has used up the report: the next process takes the mutex as usual.
  EXPECT_TRUE(OtherProcessCanTake(name));

  // Lock reports it as such and keeps the ownership.
  ASSERT_EQ(dieHolding(), 0);
  // kWaitAbandoned still means that the caller owns the mutex and must unlock it. After that
  // Unlock the mark is gone and TryLock succeeds again.
  EXPECT_EQ(mutex.Lock(), TMutex::kWaitAbandoned);
  EXPECT_FALSE(OtherProcessCanTake(name));
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_TRUE(mutex.TryLock());
  EXPECT_TRUE(mutex.Unlock());
}

TEST_F(NamedMutexTest, ClosingTheLastHandleReleasesWhatTheThreadStillOwns) {
  const std::string name = FreshName();
  {
    TMutex mutex(name);
    ASSERT_EQ(mutex.Lock(), TMutex::kWaitObject0);
    // The depth is 2 when the scope ends without an Unlock, so closing must give up both levels at
    // once.
    ASSERT_EQ(mutex.Lock(), TMutex::kWaitObject0);
  }
  EXPECT_TRUE(OtherProcessCanTake(name));
}

TEST_F(NamedMutexTest, NamesCannotReachOutsideAndDoNotCollide) {
  const std::string base = FreshName();
  const std::string longName = base + std::string(300, 'a');
  // The names hold path separators, a literal percent escape, bytes outside ASCII and an embedded
  // zero byte. The two long ones differ only after 300 filler characters, so cutting them short
  // would make them one. The length 8 keeps the part after the zero byte.
  const std::vector<std::string> names = {
      Also(base + "/../../../tmp/x"), Also(base + "/"), Also(base + "%2F"),
      Also(longName + "1"), Also(longName + "2"),
      Also(base + "\x82\xa0\xff"), Also(base + std::string("nul\0byte", 8)),
  };
  std::vector<std::unique_ptr<TMutex>> held;
  for (const std::string& name : names) {
    held.push_back(std::make_unique<TMutex>(name));
    ASSERT_TRUE(held.back()->IsOpen()) << name;
    // This is the check for collisions: all earlier mutexes are still open, so a name that mapped
    // to the same one would be reported as existing. Lock alone would not show it, as the same
    // thread may lock again.
    EXPECT_FALSE(held.back()->Existed()) << name;
    ASSERT_EQ(held.back()->Lock(), TMutex::kWaitObject0) << name;
  }
  // "/" and "%2F" are different names, as are the two long ones.
  const std::string free = Also(base + "%2F/");
  EXPECT_TRUE(OtherProcessCanTake(free));
  for (const std::string& name : names) EXPECT_FALSE(OtherProcessCanTake(name)) << name;
  for (auto& mutex : held) EXPECT_TRUE(mutex->Unlock());
}

TEST_F(NamedMutexTest, TheEmptyNameGivesAMutexOfItsOwn) {
  TMutex first("");
  TMutex second("");
  ASSERT_TRUE(first.IsOpen());
  ASSERT_TRUE(second.IsOpen());
  EXPECT_FALSE(first.Existed());
  EXPECT_FALSE(second.Existed());
  ASSERT_EQ(first.Lock(), TMutex::kWaitObject0);

  // Both flags start with the opposite of the expected result, so the test cannot pass unless the
  // thread has set them.
  std::atomic<bool> tookFirst{true};
  std::atomic<bool> tookSecond{false};
  // A second thread is needed because the owner's own TryLock would succeed recursively. The
  // timeout of 0 makes the attempt on first fail at once.
  std::thread other([&] {
    first.SetTimeout(0);
    second.SetTimeout(0);
    tookFirst = first.TryLock();
    tookSecond = second.TryLock();
    // Ownership belongs to a thread, so the one that took the mutex has to release it before it
    // ends.
    if (tookSecond) second.Unlock();
  });
  other.join();
  EXPECT_FALSE(tookFirst);
  EXPECT_TRUE(tookSecond);
  EXPECT_TRUE(first.Unlock());
}

}  // namespace

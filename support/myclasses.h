// Small building blocks of the interpreter and the host objects: the list
// sort, the pointer list, the locked file stream, the named system mutex and
// the binary text of an integer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// --- List sort -------------------------------------------------------------

namespace list_sort_detail {

template <typename T, typename Compare>
void SortRange(std::span<T> items, std::ptrdiff_t low, std::ptrdiff_t high, Compare& compare) {
  auto at = [&items](std::ptrdiff_t index) -> T& { return items[static_cast<size_t>(index)]; };
  while (low < high) {
    const T pivot = at(low + (high - low) / 2);  // a copy: swaps may move the element
    std::ptrdiff_t i = low;
    std::ptrdiff_t j = high;
    do {
      // The bounds keep a comparator that is not a consistent order (one that
      // calls equal elements greater, or answers at random) inside the range.
      while (i < high && compare(at(i), pivot) < 0) ++i;
      while (j > low && compare(at(j), pivot) > 0) --j;
      if (i <= j) {
        using std::swap;
        swap(at(i), at(j));
        ++i;
        --j;
      }
    } while (i <= j);
    // Both parts are smaller than the range. Recursing into the smaller one and
    // looping on the larger keeps the depth logarithmic.
    if (j - low < high - i) {
      SortRange(items, low, j, compare);
      low = i;
    } else {
      SortRange(items, i, high, compare);
      high = j;
    }
  }
}

}  // namespace list_sort_detail

// The quicksort behind every list sort of the system: middle element as pivot,
// not stable. compare(element, pivot) answers negative, 0 or positive.
template <typename T, typename Compare>
void ListQuickSort(std::span<T> items, Compare compare) {
  if (items.size() < 2) return;
  list_sort_detail::SortRange(items, 0, static_cast<std::ptrdiff_t>(items.size()) - 1, compare);
}
template <typename T, typename Compare>
void ListQuickSort(std::vector<T>& items, Compare compare) {
  ListQuickSort(std::span<T>(items), compare);
}

// --- TListPlus -------------------------------------------------------------

// An index outside the list.
class EListError : public std::out_of_range {
 public:
  explicit EListError(int index);
};

// An ordered list of untyped pointers; it owns none of them.
class TListPlus {
 public:
  using TCompare = int (*)(void* context, void* element, void* pivot);

  int Count() const { return static_cast<int>(items_.size()); }
  // Grows with null pointers or shrinks from the end.
  void SetCount(int count);
  // Appends; returns the new item's index.
  int Add(void* item);
  // Inserts before index (0 to Count).
  void Insert(int index, void* item);
  void Delete(int index);
  void Clear() { items_.clear(); }

  void* Get(int index) const;
  void Set(int index, void* item);
  void* operator[](int index) const { return Get(index); }

  // Sorts in place with ListQuickSort, handing compare the context.
  void Sort(TCompare compare, void* context);

 private:
  size_t CheckedIndex(int index, size_t limit) const;

  std::vector<void*> items_;
};

// --- TSafeFileStream -------------------------------------------------------

// A file that cannot be opened, or an operation on a closed stream.
class EFOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed operating-system call; Code is the errno value.
class EOSError : public std::runtime_error {
 public:
  explicit EOSError(int code);
  int Code() const { return code_; }

 private:
  int code_;
};

enum class TSeekOrigin { Beginning, Current, End };

// A file stream over a file descriptor. Reads, writes, seeks and size queries
// are serialised by the stream's own lock; Open, Close and SetSize take none.
class TSafeFileStream {
 public:
  // Open modes: the access in the low bits (bit 0 is write access) and a share
  // mode above it. POSIX files have no share modes, so the share mode becomes
  // an advisory lock (flock) that every stream honours: "deny write" (others
  // may read) a shared lock, "exclusive" and "deny read" an exclusive one,
  // "deny none" and no share mode none. A lock that another open holds fails
  // the open at once; nothing waits.
  static constexpr uint16_t kOpenRead = 0x0000;
  static constexpr uint16_t kOpenWrite = 0x0001;
  static constexpr uint16_t kOpenReadWrite = 0x0002;
  static constexpr uint16_t kShareExclusive = 0x0010;
  static constexpr uint16_t kShareDenyWrite = 0x0020;
  static constexpr uint16_t kShareDenyRead = 0x0030;
  static constexpr uint16_t kShareDenyNone = 0x0040;

  TSafeFileStream() = default;
  ~TSafeFileStream();
  TSafeFileStream(const TSafeFileStream&) = delete;
  TSafeFileStream& operator=(const TSafeFileStream&) = delete;

  // Closes any open file (keeping it), then opens fileName; a missing file is
  // created empty first when the mode has write access. Never truncates. On
  // failure returns false, or raises EFOpenError when raiseOnError is set.
  bool Open(const std::string& fileName, uint16_t mode, bool raiseOnError);
  // Closes an open file, deleting it when deleteIfEmpty is set and it is empty.
  void Close(bool deleteIfEmpty = false);
  bool IsOpen() const { return handle_ != -1; }
  // Asks the system to write the file's buffers to disk; false when closed or
  // when the system refuses.
  bool Flush();

  // Bytes transferred (fewer at the end of the file, 0 on failure). Raise
  // EFOpenError on a closed stream, as do Seek, Position and Size.
  size_t Read(void* buffer, size_t count);
  size_t Write(const void* buffer, size_t count);
  // The bytes from the position up to and including the next line feed, or to
  // the end of the file when none follows; empty at the end. Reads ahead in
  // blocks, so a file read line by line is read once; the read-ahead is given
  // back before any other operation, which sees the position after the line.
  std::string ReadLine();
  // The new position, or -1 when the system refuses the move.
  int64_t Seek(int64_t offset, TSeekOrigin origin);
  // The position; the read-ahead of ReadLine stays, so eof tests between
  // lines cost no read.
  int64_t Position();
  int64_t Size();
  // Whether the position is at (or past) the end of the file; answered from
  // the read-ahead while it holds bytes, without asking the system.
  bool AtEnd();
  // Moves to newSize and ends the file there; raises EOSError on failure.
  void SetSize(int64_t newSize);

  const std::string& FileName() const { return fileName_; }
  uint16_t Mode() const { return mode_; }

 private:
  void RequireOpen() const;
  // Moves the system's position back over read-ahead bytes not yet taken.
  void DropReadAhead();

  std::string fileName_;
  std::mutex lock_;
  uint16_t mode_ = 0;
  int handle_ = -1;
  std::string readAhead_;   // bytes read by ReadLine past the position
  size_t readAheadPos_ = 0;  // the first of them not yet taken
};

// --- TMutex ----------------------------------------------------------------

// A named mutex shared by every process that opens the same name. Ownership
// belongs to the locking thread and is recursive; an owner that ends without
// releasing is noticed by the next waiter (the wait result "abandoned").
//
// The mutex lives as long as some process has it open: Existed tells whether
// another TMutex of the name, in this process or another, was open at the
// time; when the last one closes the name is removed, and the next opener
// gets a new mutex, not owned. A name that processes ending without closing
// leave behind counts as unused all the same: its next opener finds no other
// user and makes the mutex anew. The empty name gives a mutex of this object
// alone, as an unnamed system mutex would be.
class TMutex {
 public:
  // Wait results.
  static constexpr uint32_t kWaitObject0 = 0x00000000;
  static constexpr uint32_t kWaitAbandoned = 0x00000080;
  static constexpr uint32_t kWaitTimeout = 0x00000102;
  static constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
  // A timeout that never expires.
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  // Opens the mutex of that name, or creates it (not owned). A mutex that cannot
  // be opened leaves the object unusable: Lock fails, TryLock answers false.
  explicit TMutex(const std::string& name);
  // Closes the mutex. The process's last TMutex of a name first releases what
  // the calling thread still owns: the memory holding the mutex goes away, and
  // the system keeps track of owned mutexes by their address.
  ~TMutex();
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  // Waits without limit; kWaitObject0, kWaitAbandoned (owned now, previous owner
  // ended without releasing) or kWaitFailed.
  uint32_t Lock();
  // Waits at most Timeout milliseconds; true only when ownership was obtained
  // normally. An abandoned mutex is taken over, released again and answers false.
  bool TryLock();
  // Releases one ownership; false when the calling thread does not own it.
  bool Unlock();

  const std::string& Name() const { return name_; }
  bool Existed() const { return existed_; }
  bool IsOpen() const { return mapping_ != nullptr; }
  uint32_t Timeout() const { return timeout_; }
  void SetTimeout(uint32_t milliseconds) { timeout_ = milliseconds; }

  // Removes the name from the system at once; processes that have it open
  // keep using it, later openers get a new mutex.
  static void Unlink(const std::string& name);

 private:
  struct TMapping;  // the shared memory holding the mutex

  // The process's one mapping of a named mutex, shared by every TMutex of that
  // name, so that the mutex has one address in the process (the system tracks
  // owned mutexes by address).
  static std::shared_ptr<TMapping> OpenNamed(const std::string& name, bool& existed);
  static std::shared_ptr<TMapping> OpenUnnamed();

  std::shared_ptr<TMapping> mapping_;
  std::string name_;
  uint32_t timeout_ = 10000;
  bool existed_ = false;
};

// --- Binary text -----------------------------------------------------------

// The 32-bit two's-complement value in binary digits without leading zeros;
// 0 gives the empty text.
std::string IntToBin(int32_t value);

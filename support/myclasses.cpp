#include "support/myclasses.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <system_error>
#include <thread>

#include "platform/codepage.h"

// --- TListPlus -------------------------------------------------------------

EListError::EListError(int index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

size_t TListPlus::CheckedIndex(int index, size_t limit) const {
  if (index < 0 || static_cast<size_t>(index) >= limit) throw EListError(index);
  return static_cast<size_t>(index);
}

void TListPlus::SetCount(int count) {
  if (count < 0) throw EListError(count);
  items_.resize(static_cast<size_t>(count), nullptr);
}

int TListPlus::Add(void* item) {
  items_.push_back(item);
  return Count() - 1;
}

void TListPlus::Insert(int index, void* item) {
  const size_t at = CheckedIndex(index, items_.size() + 1);
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), item);
}

void TListPlus::Delete(int index) {
  const size_t at = CheckedIndex(index, items_.size());
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
}

void* TListPlus::Get(int index) const { return items_[CheckedIndex(index, items_.size())]; }

void TListPlus::Set(int index, void* item) { items_[CheckedIndex(index, items_.size())] = item; }

void TListPlus::Sort(TCompare compare, void* context) {
  ListQuickSort(items_, [compare, context](void* element, void* pivot) {
    return compare(context, element, pivot);
  });
}

// --- TSafeFileStream -------------------------------------------------------

namespace {

constexpr const char* kOpenErrorText = "ファイル %s は開けません";
// Operations on a closed stream name the class instead of a file.
constexpr const char* kStreamClassName = "TSafeFileStream";
// The largest single read or write handed to the system.
constexpr size_t kMaxTransfer = size_t{1} << 30;

std::string OpenErrorMessage(const std::string& subject) {
  std::string text = platform::LocalText(kOpenErrorText);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, subject);
  return text;
}

// The access part of an open mode as open(2) flags; -1 for the undefined
// combination of both access bits.
int AccessFlags(uint16_t mode) {
  switch (mode & 3) {
    case TSafeFileStream::kOpenRead: return O_RDONLY;
    case TSafeFileStream::kOpenWrite: return O_WRONLY;
    case TSafeFileStream::kOpenReadWrite: return O_RDWR;
    default: return -1;
  }
}

// The flock operation that stands for a share mode; 0 for none.
int ShareLock(uint16_t mode) {
  switch (mode & 0xF0) {
    case TSafeFileStream::kShareExclusive:
    case TSafeFileStream::kShareDenyRead: return LOCK_EX;
    case TSafeFileStream::kShareDenyWrite: return LOCK_SH;
    default: return 0;
  }
}

constexpr size_t kReadAheadBlock = 65536;

bool FileExists(const std::string& fileName) {
  struct stat info {};
  return ::stat(fileName.c_str(), &info) == 0;
}

}  // namespace

EOSError::EOSError(int code)
    : std::runtime_error("System error " + std::to_string(code) + ": " +
                         std::system_category().message(code)),
      code_(code) {}

TSafeFileStream::~TSafeFileStream() { Close(false); }

bool TSafeFileStream::Open(const std::string& fileName, uint16_t mode, bool raiseOnError) {
  Close(false);
  fileName_ = fileName;
  mode_ = mode;

  const int access = AccessFlags(mode);
  int handle = -1;
  if (access != -1) {
    if ((mode & kOpenWrite) != 0 && !FileExists(fileName)) {
      // Created empty and closed again, so that the open below finds it.
      const int created = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      if (created != -1) ::close(created);
    }
    handle = ::open(fileName.c_str(), access | O_CLOEXEC);
    struct stat info {};
    if (handle != -1 && (::fstat(handle, &info) != 0 || S_ISDIR(info.st_mode))) {
      ::close(handle);  // a directory is not a file to stream
      handle = -1;
    }
    const int lock = ShareLock(mode);
    if (handle != -1 && lock != 0 && ::flock(handle, lock | LOCK_NB) != 0) {
      ::close(handle);  // another open's share mode excludes this one
      handle = -1;
    }
  }
  handle_ = handle;
  if (handle_ == -1 && raiseOnError) throw EFOpenError(OpenErrorMessage(fileName));
  return handle_ != -1;
}

void TSafeFileStream::Close(bool deleteIfEmpty) {
  readAhead_.clear();
  readAheadPos_ = 0;
  if (handle_ != -1) {
    struct stat info {};
    const bool empty = ::fstat(handle_, &info) == 0 && info.st_size == 0;
    ::close(handle_);
    handle_ = -1;
    if (deleteIfEmpty && empty) ::unlink(fileName_.c_str());
  }
  mode_ = 0;
}

bool TSafeFileStream::Flush() { return handle_ != -1 && ::fsync(handle_) == 0; }

void TSafeFileStream::RequireOpen() const {
  if (handle_ == -1) throw EFOpenError(OpenErrorMessage(kStreamClassName));
}

void TSafeFileStream::DropReadAhead() {
  const size_t unread = readAhead_.size() - readAheadPos_;
  if (unread > 0) ::lseek(handle_, -static_cast<off_t>(unread), SEEK_CUR);
  readAhead_.clear();
  readAheadPos_ = 0;
}

std::string TSafeFileStream::ReadLine() {
  std::lock_guard<std::mutex> guard(lock_);
  RequireOpen();
  std::string line;
  for (;;) {
    const char* start = readAhead_.data() + readAheadPos_;
    const size_t available = readAhead_.size() - readAheadPos_;
    if (const void* feed = std::memchr(start, '\n', available)) {
      const size_t length = static_cast<size_t>(static_cast<const char*>(feed) - start) + 1;
      line.append(start, length);
      readAheadPos_ += length;
      return line;
    }
    line.append(start, available);
    readAhead_.resize(kReadAheadBlock);
    readAheadPos_ = 0;
    ssize_t n;
    do {
      n = ::read(handle_, readAhead_.data(), readAhead_.size());
    } while (n < 0 && errno == EINTR);
    readAhead_.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (n <= 0) return line;
  }
}

size_t TSafeFileStream::Read(void* buffer, size_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  RequireOpen();
  DropReadAhead();
  char* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(handle_, bytes + done, std::min(count - done, kMaxTransfer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file or failure
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t TSafeFileStream::Write(const void* buffer, size_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  RequireOpen();
  DropReadAhead();
  const char* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(handle_, bytes + done, std::min(count - done, kMaxTransfer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

int64_t TSafeFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  std::lock_guard<std::mutex> guard(lock_);
  RequireOpen();
  DropReadAhead();
  int whence = SEEK_SET;
  if (origin == TSeekOrigin::Current) whence = SEEK_CUR;
  if (origin == TSeekOrigin::End) whence = SEEK_END;
  return ::lseek(handle_, static_cast<off_t>(offset), whence);
}

int64_t TSafeFileStream::Position() {
  std::lock_guard<std::mutex> guard(lock_);
  RequireOpen();
  const off_t position = ::lseek(handle_, 0, SEEK_CUR);
  return position < 0 ? position : position - static_cast<off_t>(readAhead_.size() - readAheadPos_);
}

bool TSafeFileStream::AtEnd() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    RequireOpen();
    if (readAheadPos_ < readAhead_.size()) return false;
  }
  return Position() >= Size();
}

int64_t TSafeFileStream::Size() {
  std::lock_guard<std::mutex> guard(lock_);
  RequireOpen();
  struct stat info {};
  if (::fstat(handle_, &info) != 0) throw EOSError(errno);
  return info.st_size;
}

void TSafeFileStream::SetSize(int64_t newSize) {
  if (Seek(newSize, TSeekOrigin::Beginning) == -1) throw EOSError(errno);
  if (::ftruncate(handle_, static_cast<off_t>(newSize)) != 0) throw EOSError(errno);
}

// --- TMutex ----------------------------------------------------------------

namespace {

// The shared memory of one mutex. It starts zero-filled; the first process to
// claim it initialises the mutex while the others wait for "ready".
struct TSharedBlock {
  uint32_t state;  // accessed through std::atomic_ref only
  pthread_mutex_t mutex;
};

enum : uint32_t { kBlockFresh = 0, kBlockInitialising = 1, kBlockReady = 2 };

// Long enough for any initialiser that is alive; one that died midway leaves
// the name unusable rather than the waiters hanging.
constexpr auto kInitialisationWait = std::chrono::seconds(2);

bool InitialiseOnce(TSharedBlock& block) {
  std::atomic_ref<uint32_t> state(block.state);
  uint32_t expected = kBlockFresh;
  if (state.compare_exchange_strong(expected, kBlockInitialising)) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const int error = pthread_mutex_init(&block.mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (error != 0) {
      state.store(kBlockFresh);  // a later opener may try again
      return false;
    }
    state.store(kBlockReady, std::memory_order_release);
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + kInitialisationWait;
  while (state.load(std::memory_order_acquire) != kBlockReady) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Memory from mmap holding a ready block, or null (and nothing mapped).
TSharedBlock* MapBlock(int handle, int flags) {
  void* memory = ::mmap(nullptr, sizeof(TSharedBlock), PROT_READ | PROT_WRITE, flags, handle, 0);
  if (memory == MAP_FAILED) return nullptr;
  auto* block = static_cast<TSharedBlock*>(memory);
  if (!InitialiseOnce(*block)) {
    ::munmap(memory, sizeof(TSharedBlock));
    return nullptr;
  }
  return block;
}

uint64_t Fnv1a64(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// The shared-memory name of a mutex name: letters, digits, "-", "_" and "."
// stay, every other byte becomes "%XX", so no name can reach outside the one
// directory of shared-memory objects. Very long names are cut and completed
// with a hash of the whole name (the "~" cannot occur otherwise).
std::string SharedMemoryName(const std::string& name) {
  std::string escaped;
  for (unsigned char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (plain) {
      escaped += static_cast<char>(c);
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", c);
      escaped += code;
    }
  }
  constexpr size_t kMaxEscaped = 200;  // the whole name must stay below NAME_MAX
  if (escaped.size() > kMaxEscaped) {
    char hash[20];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a64(name)));
    escaped.resize(kMaxEscaped - 17);
    escaped += hash;
  }
  return "/jvscript-mutex." + escaped;
}

// Every process that has a named mutex open holds a share of it: a read lock
// on the users byte of the shared-memory object (an open-file-description
// lock, so the kernel drops it with the process, however it ends). Joining
// and leaving happen under a write lock on the gate byte, so a joiner that
// finds no other share knows that nobody uses the name; the last user to
// leave removes it, as the system removes a mutex with its last handle.
constexpr off_t kGateByte = 0;
constexpr off_t kUsersByte = 1;

// Locks one byte (F_RDLCK, F_WRLCK or F_UNLCK); waits when told to. A lock
// already held by the same descriptor is converted in one step.
bool LockByte(int handle, off_t byte, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  int result = 0;
  while ((result = ::fcntl(handle, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock)) == -1 && errno == EINTR) {
  }
  return result == 0;
}

// Whether the name still leads to the object the descriptor holds: a last
// user may have removed it between our open and our turn at the gate.
bool StillNamed(int handle, const std::string& objectName) {
  const int current = ::shm_open(objectName.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (current == -1) return false;
  struct stat mine {}, named {};
  const bool same = ::fstat(handle, &mine) == 0 && ::fstat(current, &named) == 0 && mine.st_dev == named.st_dev &&
                    mine.st_ino == named.st_ino;
  ::close(current);
  return same;
}

// Opens the shared-memory object (creating it when missing) and takes this
// process's share, holding the gate; existed tells whether another process
// held a share. The memory of a name nobody holds is zeroed, so whatever its
// last users left (a mutex owned by one that died, an initialisation cut
// short) is gone. -1 on failure, with nothing held.
int JoinSharedMemory(const std::string& objectName, bool& existed) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int handle = ::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle == -1) return -1;
    if (!LockByte(handle, kGateByte, F_WRLCK, true)) {
      ::close(handle);
      return -1;
    }
    if (!StillNamed(handle, objectName)) {
      ::close(handle);  // removed meanwhile: the next open makes it anew
      continue;
    }
    existed = !LockByte(handle, kUsersByte, F_WRLCK, false);
    bool ready = true;
    if (!existed) {
      ready = ::ftruncate(handle, 0) == 0;
    }
    struct stat info {};
    ready = ready && ::fstat(handle, &info) == 0;
    if (ready && info.st_size < static_cast<off_t>(sizeof(TSharedBlock))) {
      ready = ::ftruncate(handle, sizeof(TSharedBlock)) == 0;
    }
    // A lone user's write lock becomes a share in one step.
    if (ready && LockByte(handle, kUsersByte, F_RDLCK, true)) return handle;
    ::close(handle);
    return -1;
  }
  return -1;
}

// Gives up this process's share; the last user removes the name. The
// descriptor is closed.
void LeaveSharedMemory(int handle, const std::string& objectName) {
  if (LockByte(handle, kGateByte, F_WRLCK, true) && LockByte(handle, kUsersByte, F_WRLCK, false)) {
    ::shm_unlink(objectName.c_str());
  }
  ::close(handle);  // drops every lock of the descriptor
}

uint32_t WaitResult(pthread_mutex_t& mutex, int error) {
  switch (error) {
    case 0: return TMutex::kWaitObject0;
    case EOWNERDEAD:
      // Owned now; the owner that died left nothing we could repair.
      pthread_mutex_consistent(&mutex);
      return TMutex::kWaitAbandoned;
    case ETIMEDOUT:
    case EBUSY: return TMutex::kWaitTimeout;
    default: return TMutex::kWaitFailed;
  }
}

}  // namespace

struct TMutex::TMapping {
  // handle and objectName: the shared-memory object of a named mutex, whose
  // share this mapping holds; -1 for an unnamed one.
  TMapping(TSharedBlock* mapped, int handle, std::string objectName)
      : block(mapped), handle_(handle), objectName_(std::move(objectName)) {}
  ~TMapping() {
    // Unmapping a mutex this thread still owns would leave the system's record
    // of the thread's robust mutexes pointing at nothing.
    while (pthread_mutex_unlock(&block->mutex) == 0) {
    }
    ::munmap(block, sizeof(TSharedBlock));
    if (handle_ != -1) LeaveSharedMemory(handle_, objectName_);
  }
  TMapping(const TMapping&) = delete;
  TMapping& operator=(const TMapping&) = delete;

  TSharedBlock* block;

 private:
  int handle_;
  std::string objectName_;
};

std::shared_ptr<TMutex::TMapping> TMutex::OpenNamed(const std::string& name, bool& existed) {
  static std::mutex registryLock;
  static std::map<std::string, std::weak_ptr<TMapping>> registry;

  std::lock_guard<std::mutex> guard(registryLock);
  std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
  if (auto it = registry.find(name); it != registry.end()) {
    if (auto live = it->second.lock()) {  // it may have expired since the sweep
      existed = true;
      return live;
    }
  }

  const std::string objectName = SharedMemoryName(name);
  const int handle = JoinSharedMemory(objectName, existed);
  if (handle == -1) return nullptr;
  TSharedBlock* block = MapBlock(handle, MAP_SHARED);
  if (!block) {
    LeaveSharedMemory(handle, objectName);
    return nullptr;
  }
  // Others join once the block is ready.
  LockByte(handle, kGateByte, F_UNLCK, false);
  auto mapping = std::make_shared<TMapping>(block, handle, objectName);
  registry[name] = mapping;
  return mapping;
}

std::shared_ptr<TMutex::TMapping> TMutex::OpenUnnamed() {
  TSharedBlock* block = MapBlock(-1, MAP_SHARED | MAP_ANONYMOUS);
  return block ? std::make_shared<TMapping>(block, -1, std::string()) : nullptr;
}

TMutex::TMutex(const std::string& name) : name_(name) {
  mapping_ = name.empty() ? OpenUnnamed() : OpenNamed(name, existed_);
  if (!mapping_) existed_ = false;
}

TMutex::~TMutex() = default;

uint32_t TMutex::Lock() {
  if (!mapping_) return kWaitFailed;
  pthread_mutex_t& mutex = mapping_->block->mutex;
  return WaitResult(mutex, pthread_mutex_lock(&mutex));
}

bool TMutex::TryLock() {
  if (!mapping_) return false;
  pthread_mutex_t& mutex = mapping_->block->mutex;
  int error = 0;
  if (timeout_ == kInfinite) {
    error = pthread_mutex_lock(&mutex);
  } else if (timeout_ == 0) {
    error = pthread_mutex_trylock(&mutex);
  } else {
    timespec deadline {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeout_ / 1000);
    deadline.tv_nsec += static_cast<long>(timeout_ % 1000) * 1'000'000L;
    if (deadline.tv_nsec >= 1'000'000'000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1'000'000'000L;
    }
    error = pthread_mutex_clocklock(&mutex, CLOCK_MONOTONIC, &deadline);
  }
  const uint32_t result = WaitResult(mutex, error);
  if (result == kWaitAbandoned) {
    // Taken over from an owner that died; the caller asked for a normal
    // acquisition only, so the ownership is handed back at once.
    pthread_mutex_unlock(&mutex);
    return false;
  }
  return result == kWaitObject0;
}

bool TMutex::Unlock() {
  return mapping_ && pthread_mutex_unlock(&mapping_->block->mutex) == 0;
}

void TMutex::Unlink(const std::string& name) {
  if (!name.empty()) ::shm_unlink(SharedMemoryName(name).c_str());
}

// --- Binary text -----------------------------------------------------------

std::string IntToBin(int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  std::string text;
  for (int shift = 31; shift >= 0; --shift) {
    const bool one = ((bits >> shift) & 1u) != 0;
    if (one || !text.empty()) text += one ? '1' : '0';
  }
  return text;
}

// Calls into shared libraries: loading a library by name, finding its
// exported functions, and calling one of them with arguments and a result
// type chosen at run time. The call goes through libffi, which knows the
// system's C calling convention (registers, stack-passed arguments and where
// a floating-point result comes back), so nothing here is written for one
// processor. Values travel as plain bits: this module knows nothing of what
// a caller makes of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

// A loaded shared library; it is unloaded when this goes.
class TNativeModule {
 public:
  // The library by name or path as dlopen takes it ("libc.so.6",
  // "./libdemo.so"); nullptr when it cannot be loaded.
  static std::unique_ptr<TNativeModule> Load(const std::string& name);
  ~TNativeModule();
  TNativeModule(const TNativeModule&) = delete;
  TNativeModule& operator=(const TNativeModule&) = delete;

  // The address of an exported function; nullptr when the library has none
  // of that name.
  void* Find(const std::string& name) const;

 private:
  explicit TNativeModule(void* handle) : handle_(handle) {}
  void* handle_;
};

// The C type an argument is passed as.
enum class TNativeType : uint8_t {
  UInt8,    // unsigned char
  SInt16,   // short
  SInt32,   // int
  UInt32,   // unsigned int
  Int64,    // long long
  Pointer,  // any pointer or handle
  Float,
  Double,
};

// One argument: its type and its value's bits, the low ones counting for the
// narrower types (a pointer as its address, a float as its 32 bits).
struct TNativeArgument {
  TNativeType type;
  uint64_t bits;
};

// Where the result is read from.
enum class TNativeResult : uint8_t {
  Integer,  // the 64-bit integer or pointer result
  Float,    // a float: its bits in the low 32
  Double,   // a double: its 64 bits
  UInt8,    // an unsigned char, zero-extended (the register's other bits are not the function's)
  SInt16,   // a short, sign-extended
};

// The most arguments a call takes: the stack-passed ones are laid out on
// the caller's stack, which a declaration of millions would overrun.
constexpr size_t kMaxNativeArguments = 1024;

// Empty when native calls can be made; otherwise why not (libffi, loaded by
// the first question, is missing).
const std::string& NativeCallFailure();

// Calls the function at entry with the arguments (at most
// kMaxNativeArguments), in the C calling convention; the result's bits as the
// result type says.
uint64_t CallNative(void* entry, std::span<const TNativeArgument> arguments, TNativeResult result);

}  // namespace platform

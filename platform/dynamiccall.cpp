#include "platform/dynamiccall.h"

#include <dlfcn.h>
#include <ffi.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "support/shared_library.h"

namespace platform {

namespace {

// libffi is loaded when the first native function is registered: few
// scripts make native calls, and the others do not pay for loading it.
#define JVS_FFI_ENTRY_POINTS(ENTRY)                                                                      \
  ENTRY(ffi_call) ENTRY(ffi_prep_cif) ENTRY(ffi_type_double) ENTRY(ffi_type_float) ENTRY(ffi_type_pointer) \
  ENTRY(ffi_type_sint16) ENTRY(ffi_type_sint32) ENTRY(ffi_type_sint64) ENTRY(ffi_type_uint32)             \
  ENTRY(ffi_type_uint64) ENTRY(ffi_type_uint8)
JVS_SHARED_LIBRARY(TFfiLibrary, JVS_FFI_ENTRY_POINTS);

const TLoadedLibrary<TFfiLibrary>& LoadFfi() {
  return LoadSharedLibrary<TFfiLibrary>({"libffi.so.8", "libffi.so"}, "the libffi library");
}

// The libffi type of each argument type, in the order of TNativeType.
ffi_type* ArgumentType(const TFfiLibrary& ffi, TNativeType type) {
  ffi_type* const types[] = {
      ffi.ffi_type_uint8, ffi.ffi_type_sint16, ffi.ffi_type_sint32, ffi.ffi_type_uint32,
      ffi.ffi_type_sint64, ffi.ffi_type_pointer, ffi.ffi_type_float, ffi.ffi_type_double,
  };
  return types[static_cast<size_t>(type)];
}

// The libffi type of each result type, in the order of TNativeResult.
ffi_type* ResultType(const TFfiLibrary& ffi, TNativeResult result) {
  ffi_type* const types[] = {ffi.ffi_type_uint64, ffi.ffi_type_float, ffi.ffi_type_double, ffi.ffi_type_uint8,
                             ffi.ffi_type_sint16};
  return types[static_cast<size_t>(result)];
}

// An argument's value in the layout its type has in memory, where libffi
// reads it from.
union TSlot {
  uint8_t u8;
  int16_t s16;
  int32_t s32;
  uint32_t u32;
  int64_t s64;
  void* pointer;
  float single;
  double number;
};

TSlot SlotOf(const TNativeArgument& argument) {
  TSlot slot{};
  const uint32_t low = static_cast<uint32_t>(argument.bits);
  switch (argument.type) {
    case TNativeType::UInt8: slot.u8 = static_cast<uint8_t>(argument.bits); break;
    case TNativeType::SInt16: slot.s16 = static_cast<int16_t>(argument.bits); break;
    case TNativeType::SInt32: slot.s32 = static_cast<int32_t>(low); break;
    case TNativeType::UInt32: slot.u32 = low; break;
    case TNativeType::Int64: slot.s64 = static_cast<int64_t>(argument.bits); break;
    case TNativeType::Pointer: slot.pointer = reinterpret_cast<void*>(static_cast<uintptr_t>(argument.bits)); break;
    case TNativeType::Float: std::memcpy(&slot.single, &low, sizeof slot.single); break;
    case TNativeType::Double: std::memcpy(&slot.number, &argument.bits, sizeof slot.number); break;
  }
  return slot;
}

}  // namespace

std::unique_ptr<TNativeModule> TNativeModule::Load(const std::string& name) {
  // Every symbol is resolved now, so that a library with unmet dependencies
  // fails here rather than at some later call.
  void* handle = name.empty() ? nullptr : ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  return std::unique_ptr<TNativeModule>(new TNativeModule(handle));
}

TNativeModule::~TNativeModule() { ::dlclose(handle_); }

void* TNativeModule::Find(const std::string& name) const { return ::dlsym(handle_, name.c_str()); }

const std::string& NativeCallFailure() { return LoadFfi().failure; }

uint64_t CallNative(void* entry, std::span<const TNativeArgument> arguments, TNativeResult result) {
  if (arguments.size() > kMaxNativeArguments) throw std::length_error("native call: too many arguments");
  const TFfiLibrary* ffi = LoadFfi().Entries();
  if (!ffi) throw std::runtime_error("native call: " + NativeCallFailure());
  std::vector<ffi_type*> types;
  std::vector<TSlot> slots;
  std::vector<void*> values;
  types.reserve(arguments.size());
  slots.reserve(arguments.size());
  values.reserve(arguments.size());
  for (const TNativeArgument& argument : arguments) {
    types.push_back(ArgumentType(*ffi, argument.type));
    slots.push_back(SlotOf(argument));
    values.push_back(&slots.back());
  }
  ffi_cif cif;
  if (ffi->ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(arguments.size()), ResultType(*ffi, result),
                        types.data()) != FFI_OK) {
    throw std::runtime_error("native call: libffi cannot describe the call");
  }
  // libffi writes an integer result widened to a whole register (ffi_arg),
  // a float or double as itself: the buffer holds either.
  union {
    ffi_arg word;
    uint64_t integer;
    float single;
    double number;
  } returned{};
  ffi->ffi_call(&cif, reinterpret_cast<void (*)()>(entry), &returned, values.data());
  switch (result) {
    case TNativeResult::Float: {
      uint32_t bits;
      std::memcpy(&bits, &returned.single, sizeof bits);
      return bits;
    }
    case TNativeResult::Double: {
      uint64_t bits;
      std::memcpy(&bits, &returned.number, sizeof bits);
      return bits;
    }
    case TNativeResult::Integer: return returned.integer;
    default: return returned.word;
  }
}

}  // namespace platform

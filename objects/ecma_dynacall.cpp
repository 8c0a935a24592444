#include "objects/ecma_dynacall.h"

#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "engine/ecma_names.h"
#include "objects/ecma_convert.h"
#include "platform/codepage.h"
#include "platform/dynamiccall.h"

namespace {

constexpr const char* kRegisterError = "register error: ";
constexpr const char* kTooManyArguments = "too many arguments";

constexpr unsigned kFlagStdCall = 0x20;
constexpr unsigned kFlagFloatResult = 0x100;
constexpr unsigned kFlagDoubleResult = 0x200;

struct TFlagLetter {
  char letter;
  unsigned value;
};
const TFlagLetter kFlagLetters[] = {
    {'s', kFlagStdCall},       // the callee removes its arguments
    {'c', 0x10},               // the caller removes them
    {'4', kFlagFloatResult},   // a float result
    {'8', kFlagDoubleResult},  // a double result
    {'b', 0x01},               // a structure result of one compiler's kind: no call here returns one
};

// The value of the call flag letters, each occurrence adding its value and
// other letters ignored; the standard call when there is no letter at all.
unsigned CallFlagsOf(const std::string& letters) {
  unsigned flags = 0;
  for (char letter : letters) {
    for (const TFlagLetter& entry : kFlagLetters) {
      if (entry.letter == letter) flags += entry.value;
    }
  }
  return letters.empty() ? kFlagStdCall : flags;
}

// A loaded library as an item of the module table.
struct TModuleItem : THashObject {
  explicit TModuleItem(std::unique_ptr<platform::TNativeModule> loaded) : module(std::move(loaded)) {}
  std::unique_ptr<platform::TNativeModule> module;
};

// How each kind of converted argument is passed (indexed by TDynaValueKind):
// its C type and where its bits come from. The by-address kinds pass the
// address of their slot, which lives until the call has returned; on this
// little-endian machine a slot's address is that of its low byte.
uint64_t AddressOf(const void* data) { return reinterpret_cast<uintptr_t>(data); }

struct TPassing {
  platform::TNativeType type;
  uint64_t (*bits)(TDynaValue& value);
};
using platform::TNativeType;
const TPassing kPassing[] = {
    /* 0 c */ {TNativeType::UInt8, [](TDynaValue& v) -> uint64_t { return v.slot4; }},
    /* 1 1 */ {TNativeType::Pointer, [](TDynaValue& v) { return AddressOf(&v.slot4); }},
    /* 2 t */ {TNativeType::SInt16, [](TDynaValue& v) -> uint64_t { return v.slot4; }},
    /* 3 2 */ {TNativeType::Pointer, [](TDynaValue& v) { return AddressOf(&v.slot4); }},
    /* 4 l */ {TNativeType::SInt32, [](TDynaValue& v) -> uint64_t { return v.slot4; }},
    /* 5 4 */ {TNativeType::Pointer, [](TDynaValue& v) { return AddressOf(&v.slot4); }},
    /* 6 i */ {TNativeType::Int64, [](TDynaValue& v) { return v.slot8; }},
    /* 7 p */ {TNativeType::Pointer, [](TDynaValue& v) { return v.slot8; }},
    /* 8 s */ {TNativeType::Pointer, [](TDynaValue& v) { return AddressOf(v.ansi.c_str()); }},
    /* 9 w */ {TNativeType::Pointer, [](TDynaValue& v) { return AddressOf(v.wide.c_str()); }},
    /* 10 f */ {TNativeType::Float, [](TDynaValue& v) -> uint64_t { return v.slot4; }},
    /* 11 d */ {TNativeType::Double, [](TDynaValue& v) { return v.slot8; }},
    /* 12 a */ {TNativeType::Pointer, [](TDynaValue& v) { return AddressOf(v.dispatch.get()); }},
    /* 13 k */ {TNativeType::Pointer, [](TDynaValue& v) { return AddressOf(v.unknown.get()); }},
};
static_assert(std::size(kPassing) == dkUnknown + 1, "one row per argument kind");

// The machine view of the converted arguments; it points into values.
std::vector<platform::TNativeArgument> DynaParams(TDynaValueArray& values) {
  std::vector<platform::TNativeArgument> params;
  params.reserve(values.size());
  for (TDynaValue& value : values) {
    const TPassing& passing = kPassing[value.kind];
    params.push_back({passing.type, passing.bits(value)});
  }
  return params;
}

// Where the result comes from: the flags first, then the result letter. A
// floating-point letter reads the floating-point register whether the flags
// say so or not; the narrow integer letters read only their own bits of the
// integer register, since the rest of it is not part of the result.
struct TResultLetter {
  char letter;
  platform::TNativeResult kind;
};
const TResultLetter kResultLetters[] = {
    {'f', platform::TNativeResult::Float},
    {'d', platform::TNativeResult::Double},
    {'c', platform::TNativeResult::UInt8},
    {'t', platform::TNativeResult::SInt16},
};

platform::TNativeResult ResultKind(unsigned flags, const std::string& resultType) {
  if (flags & kFlagFloatResult) return platform::TNativeResult::Float;
  if (flags & kFlagDoubleResult) return platform::TNativeResult::Double;
  for (const TResultLetter& entry : kResultLetters) {
    if (!resultType.empty() && resultType[0] == entry.letter) return entry.kind;
  }
  return platform::TNativeResult::Integer;
}

}  // namespace

const TJMethodEntry TJDynaCall::kMethods[] = {
    {"register", JMethod<&TJDynaCall::Register>},
};

const TJClassInfo TJDynaCall::Class = JClass<TJDynaCall>({
    .name = "DynaCall",
    .methods = kMethods,
});

TJDynaCall::TJDynaCall(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) {}

void TJDynaCall::Register(const TJValueList& args, TJValue& result) {
  const std::string dllName = args.Has(1) ? args.Item(0).AsString() : std::string();
  const std::string functionName = args.Has(2) ? args.Item(1).AsString() : std::string();
  if (dllName.empty() || functionName.empty()) {
    RaiseError(TJErrorClass::EDLLLoadError, kRegisterError + dllName + " " + functionName);
  }
  if (const std::string& failure = platform::NativeCallFailure(); !failure.empty()) {
    RaiseError(TJErrorClass::EDLLLoadError, failure);
  }
  TDynaDeclare declare;
  for (int32_t n = 2; n < 5 && args.Has(n + 1); ++n) {
    const std::string text = platform::AnsiLowerCase(args.Item(n).AsString());
    if (text.size() < 2 || text[1] != '=') continue;
    std::string letters = text.substr(2);
    switch (text[0]) {
      case 'i': declare.ArgTypes = std::move(letters); break;
      case 'f': declare.CallFlags = std::move(letters); break;
      case 'r': declare.ResultType = std::move(letters); break;
      default: break;  // not a declaration
    }
  }

  // A library loaded here is owned here until the lookup succeeds, so that
  // a failed lookup unloads it again.
  std::unique_ptr<platform::TNativeModule> loaded;
  const platform::TNativeModule* module = nullptr;
  if (THashItem* item = modules_.FindItem(dllName)) {
    module = static_cast<TModuleItem&>(*item->ObjectValue).module.get();
  } else {
    loaded = platform::TNativeModule::Load(dllName);
    if (!loaded) RaiseError(TJErrorClass::EDLLLoadError, dllName);
    module = loaded.get();
  }
  declare.ProcAddr = module->Find(functionName);
  // The ANSI variant of a function with a wide and an ANSI form.
  if (!declare.ProcAddr) declare.ProcAddr = module->Find(functionName + "A");
  if (!declare.ProcAddr) RaiseError(TJErrorClass::EDLLLoadError, functionName);
  if (loaded) modules_.AddObject(dllName, std::make_unique<TModuleItem>(std::move(loaded)));

  TJFunction* record = Functions().AddEmptyFunction();
  record->Kind = fkDll;
  record->DynaDeclare = &declarations_.emplace_back(std::move(declare));
  record->ForeignCall = &TJDynaCall::CallFunction;
  // Like a member written over, a stored entry of the name gives way.
  Members().Remove(functionName);
  functions_.insert_or_assign(functionName, record);
  result.SetNull();
}

TJFunction* TJDynaCall::FindFunction(std::string_view name) const {
  const auto found = functions_.find(name);
  return found == functions_.end() ? nullptr : found->second;
}

bool TJDynaCall::HasKey(std::string_view name) { return FindFunction(name) || TJObject::HasKey(name); }

bool TJDynaCall::LookupKey(std::string_view name, uint32_t hash, TJValue& out, TJKeyMiss* miss) {
  if (TJFunction* record = FindFunction(name)) {
    out.SetFunction(record);
    return true;
  }
  return TJObject::LookupKey(name, hash, out, miss);
}

bool TJDynaCall::RemoveKey(std::string_view name) {
  const auto found = functions_.find(name);
  if (found == functions_.end()) return TJObject::RemoveKey(name);
  functions_.erase(found);
  return true;
}

void TJDynaCall::GetValue(std::string_view name, bool indexStyle, TJValue& out) {
  if (TJFunction* record = FindFunction(name)) {
    out.SetFunction(record);
    return;
  }
  TJObject::GetValue(name, indexStyle, out);
}

void TJDynaCall::SetValue(std::string_view name, const TJValue& value, bool indexStyle) {
  const auto found = functions_.find(name);
  if (found == functions_.end()) {
    TJObject::SetValue(name, value, indexStyle);
    return;
  }
  functions_.erase(found);
  PutMember(name, value);
}

void TJDynaCall::GetMethodNames(std::vector<std::string>& names) {
  TJObject::GetMethodNames(names);
  for (const auto& [name, record] : functions_) names.push_back(name);
  SortNamesIgnoringCase(names);
}

void TJDynaCall::CallFunction(TJFunction& function, const TJValueList& args, TJValue& result) {
  const TDynaDeclare& declare = *static_cast<const TDynaDeclare*>(function.DynaDeclare);
  if (declare.ArgTypes.size() > platform::kMaxNativeArguments) {
    RaiseError(TJErrorClass::EDynaCalError, kTooManyArguments);
  }
  TDynaValueArray values = ValuesToDynaParams(declare.ArgTypes, &args);
  const std::vector<platform::TNativeArgument> params = DynaParams(values);
  const unsigned flags = CallFlagsOf(declare.CallFlags);
  const uint64_t raw = platform::CallNative(declare.ProcAddr, params, ResultKind(flags, declare.ResultType));
  result = DynaResultToValue(declare.ResultType, raw);
}

#include "objects/ecma_regexp.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ecma_engine.h"
#include "objects/ecma_array.h"

namespace {

// "$0" is never a member; the index is the group number.
const char* const kGroupNames[TRegExpr::kMaxSubExprs + 1] = {
    "$0", "$1", "$2", "$3", "$4", "$5", "$6", "$7", "$8", "$9", "$10", "$11", "$12", "$13", "$14",
};
constexpr int32_t kResetGroups = 9;  // "$1" to "$9"; the higher ones appear with a match that has them

constexpr std::string_view kInput = "input";
constexpr std::string_view kIndex = "index";
constexpr std::string_view kLastIndex = "lastIndex";
constexpr std::string_view kLastMatch = "lastMatch";
constexpr std::string_view kLastParen = "lastParen";
constexpr std::string_view kLeftContext = "leftContext";
constexpr std::string_view kRightContext = "rightContext";

// What the singleton takes over from a RegExp object after its exec, in this order.
constexpr std::string_view kCopiedMembers[] = {kInput,       kIndex,        kLastIndex, kLastMatch,
                                               kLeftContext, kRightContext, kLastParen};

// The texts that reset sets to null.
constexpr std::string_view kNulledMembers[] = {kLastMatch, kLastParen, kLeftContext, kRightContext};

// Flags longer than this are ignored.
constexpr size_t kMaxFlagsLength = 2;

TJRegExpObject* EngineRegExp(TJEngine& engine) {
  return dynamic_cast<TJRegExpObject*>(engine.Singleton(TJSingleton::RegExp));
}

// The reset value of a match member, or false for a name that is none.
bool ResetValueOf(std::string_view name, TJValue& value) {
  if (name == kIndex || name == kLastIndex) {
    value.SetInteger(-1);
    return true;
  }
  if (name == kInput) {
    value.SetUndefined();
    return true;
  }
  for (std::string_view nulled : kNulledMembers) {
    if (name == nulled) {
      value.SetNull();
      return true;
    }
  }
  for (int32_t group = 1; group <= TRegExpr::kMaxSubExprs; ++group) {
    if (name == kGroupNames[group]) {
      value.SetNull();
      return true;
    }
  }
  return false;
}

void RegExpExec(TJObject& self, const TJValueList& args, TJValue& result) {
  static_cast<TJRegExpObject&>(self).Exec(args, result);
}
void RegExpTest(TJObject& self, const TJValueList& args, TJValue& result) {
  static_cast<TJRegExpObject&>(self).Test(args, result);
}
void RegExpReplace(TJObject& self, const TJValueList& args, TJValue& result) {
  static_cast<TJRegExpObject&>(self).Replace(args, result);
}
void RegExpSplit(TJObject& self, const TJValueList& args, TJValue& result) {
  static_cast<TJRegExpObject&>(self).Split(args, result);
}

const TJMethodEntry kRegExpMethods[] = {
    {"exec", RegExpExec},
    {"test", RegExpTest},
    {"replace", RegExpReplace},
    {"split", RegExpSplit},
};

}  // namespace

// The table names the private accessors, so it is built where they are visible.
struct TJRegExpProperties {
  static constexpr TJPropertyEntry kEntries[] = {
      {"ignoreCase", TJPropertyType::Boolean, JGetter<&TJRegExpObject::GetIgnoreCase>,
       JSetter<&TJRegExpObject::SetIgnoreCase>},
      {"global", TJPropertyType::Boolean, JGetter<&TJRegExpObject::GetGlobal>,
       JSetter<&TJRegExpObject::SetGlobal>},
      {"source", TJPropertyType::String, JGetter<&TJRegExpObject::GetSource>,
       JSetter<&TJRegExpObject::SetSource>},
  };
};

const TJClassInfo TJRegExpObject::Class{"RegExp", &TJObject::Class, kRegExpMethods, TJRegExpProperties::kEntries,
                                        JCreate<TJRegExpObject>};

TJRegExpObject::TJRegExpObject(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory) {
  RegisterName(Class);
  ResetMatchMembers();
  PutMember(kInput, TJValue());
  if (!args) return;
  if (args->Has(1)) matcher_.SetExpression(args->Item(0).AsString());
  if (args->Has(2)) {
    const std::string flags = args->Item(1).AsString();
    if (flags.size() <= kMaxFlagsLength) {
      matcher_.SetModifierI(flags.find('i') != std::string::npos);
      global_ = flags.find('g') != std::string::npos;
    }
  }
}

void TJRegExpObject::ResetMatchMembers() {
  for (int32_t group = 1; group <= kResetGroups; ++group) PutMember(kGroupNames[group], TJValue::Null());
  for (std::string_view name : kNulledMembers) PutMember(name, TJValue::Null());
  PutMember(kIndex, TJValue::Integer(-1));
  PutMember(kLastIndex, TJValue::Integer(-1));
}

template <typename F>
void TJRegExpObject::Guarded(F operation) {
  try {
    operation();
  } catch (const ERegExpr&) {
    throw EJThrow("ERegExp", matcher_.Expression());
  }
}

void TJRegExpObject::RecordMatch(TJArrayObject& matches) {
  if (OnMatchStart) OnMatchStart(*this);
  const std::string& input = matcher_.InputString();
  TJValue whole = TJValue::String(matcher_.Match(0));
  matches.Elements().Add(whole);
  PutMember(kLastMatch, whole);

  const int position = matcher_.MatchPos(0);  // 1-based
  const int length = matcher_.MatchLen(0);
  PutMember(kIndex, TJValue::Integer(position >= 1 ? position - 1 : -1));
  PutMember(kLastIndex, TJValue::Integer(position >= 1 && length >= 0 ? position - 1 + length : -1));
  if (position >= 1 && length >= 0) {
    const size_t start = static_cast<size_t>(position - 1);
    PutMember(kLeftContext, TJValue::String(input.substr(0, start)));
    PutMember(kRightContext, TJValue::String(input.substr(start + static_cast<size_t>(length))));
  }

  const int highest = matcher_.SubExprMatchCount();
  for (int32_t group = 1; group <= highest; ++group) {
    TJValue text = TJValue::String(matcher_.Match(group));  // empty for a group that took no part
    PutMember(kLastParen, text);
    PutMember(kGroupNames[group], text);
    if (OnSubMatch) OnSubMatch(*this, group, text);
  }
}

void TJRegExpObject::Exec(const TJValueList& args, TJValue& result) {
  result.SetUndefined();
  ResetMatchMembers();
  if (!args.Has(1)) return;
  TJObjectFactory* factory = ResultFactory();
  if (!factory) return;  // an object outside every factory has nowhere to make the array

  const TJValue& subject = args.Item(0);
  TJPtr<TJArrayObject> matches(factory->Make<TJArrayObject>(nullptr));
  matches->PutMember(kInput, subject);
  ResetMatchMembers();
  bool found = false;
  Guarded([&] {
    if (!matcher_.Exec(subject.AsString())) return;
    found = true;
    RecordMatch(*matches);
    while (global_ && matcher_.ExecNext()) {
      ResetMatchMembers();
      RecordMatch(*matches);
    }
  });
  if (!found) return;
  if (OnExecEnd) OnExecEnd(*this);
  result.SetObject(matches.get());
}

void TJRegExpObject::Test(const TJValueList& args, TJValue& result) {
  result.SetBool(false);
  if (!args.Has(1)) return;
  TJValue matches;
  Exec(args, matches);
  auto* array = dynamic_cast<TJArrayObject*>(matches.ObjectValue());
  result.SetBool(array && array->Elements().Count() > 0);
}

void TJRegExpObject::Replace(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  const std::string text = args.Item(0).AsString();
  const std::string replacement = args.Has(2) ? args.Item(1).AsString() : std::string();
  Guarded([&] { result.SetString(matcher_.Replace(text, replacement)); });
}

void TJRegExpObject::Split(const TJValueList& args, TJValue& result) {
  TJObjectFactory* factory = ResultFactory();
  if (!factory) return;
  TJPtr<TJArrayObject> pieces = factory->Make<TJArrayObject>(nullptr);
  result.SetObject(pieces.get());
  if (!args.Has(1)) return;
  const std::string text = args.Item(0).AsString();
  const int32_t limit = args.Has(2) ? args.Item(1).AsInteger() : INT32_MAX;
  if (limit <= 0) return;
  Guarded([&] {
    std::vector<std::string> found = matcher_.Split(text);
    const size_t count = std::min(found.size(), static_cast<size_t>(limit));
    for (size_t i = 0; i < count; ++i) pieces->Elements().Add(TJValue::String(std::move(found[i])));
  });
}

void TJRegExpObject::GetIgnoreCase(TJValue& value) { value.SetBool(matcher_.ModifierI()); }
void TJRegExpObject::SetIgnoreCase(const TJValue& value) { matcher_.SetModifierI(value.BoolValue()); }
void TJRegExpObject::GetGlobal(TJValue& value) { value.SetBool(global_); }
void TJRegExpObject::SetGlobal(const TJValue& value) { global_ = value.BoolValue(); }
void TJRegExpObject::GetSource(TJValue& value) { value.SetString(matcher_.Expression()); }
void TJRegExpObject::SetSource(const TJValue& value) { matcher_.SetExpression(value.StringValue()); }

void TJRegExpObject::AttachToEngine(TJEngine& engine) {
  TJObject::AttachToEngine(engine);
  // The singleton is looked up when an event fires: the engine keeps it for
  // as long as any object of a run exists.
  TJEngine* owner = &engine;
  OnMatchStart = [owner](TJRegExpObject& sender) {
    TJRegExpObject* global = EngineRegExp(*owner);
    if (global && global != &sender) global->ResetMatchMembers();
  };
  OnSubMatch = [owner](TJRegExpObject& sender, int32_t group, const TJValue& text) {
    TJRegExpObject* global = EngineRegExp(*owner);
    if (!global || global == &sender) return;
    global->PutMember(kGroupNames[group], text);
    global->PutMember(kLastParen, text);
  };
  OnExecEnd = [owner](TJRegExpObject& sender) {
    TJRegExpObject* global = EngineRegExp(*owner);
    if (!global || global == &sender) return;
    for (std::string_view name : kCopiedMembers) {
      TJValue value;
      sender.FindMember(name, value);
      global->PutMember(name, value);
    }
  };
}

void TJRegExpObject::DropValues(const std::function<bool(const TJValue&)>& drop) {
  std::vector<std::pair<std::string, TJValue>> reset;
  Members().ForEach([&](const std::string& name, const TJValue& value) {
    TJValue initial;
    if (drop(value) && ResetValueOf(name, initial)) reset.emplace_back(name, std::move(initial));
  });
  for (const auto& [name, initial] : reset) PutMember(name, initial);
  TJObject::DropValues(drop);
}

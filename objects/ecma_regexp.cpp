#include "objects/ecma_regexp.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ecma_engine.h"
#include "objects/ecma_array.h"

namespace {

// "$0" is never a member; the index is the group number.
constexpr std::string_view kGroupNames[TRegExpr::kMaxSubExprs + 1] = {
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

// The numbers of the match members other than the groups, which are numbered
// by their group.
enum TMatchMember : int32_t {
  kMemberInput = TRegExpr::kMaxSubExprs + 1,
  kMemberIndex,
  kMemberLastIndex,
  kMemberLastMatch,
  kMemberLastParen,
  kMemberLeftContext,
  kMemberRightContext,
  kMemberEnd,
};

struct TMatchName {
  std::string_view name;
  uint32_t hash;
};

// Every match member's name with its hash, by member number.
std::array<TMatchName, kMemberEnd> MakeMatchNames() {
  std::array<TMatchName, kMemberEnd> made{};
  for (int32_t group = 0; group <= TRegExpr::kMaxSubExprs; ++group) made[group].name = kGroupNames[group];
  made[kMemberInput].name = kInput;
  made[kMemberIndex].name = kIndex;
  made[kMemberLastIndex].name = kLastIndex;
  made[kMemberLastMatch].name = kLastMatch;
  made[kMemberLastParen].name = kLastParen;
  made[kMemberLeftContext].name = kLeftContext;
  made[kMemberRightContext].name = kRightContext;
  for (TMatchName& entry : made) entry.hash = TJHash::HashOf(entry.name);
  return made;
}
const std::array<TMatchName, kMemberEnd> kMatchNames = MakeMatchNames();

// What the singleton takes over from a RegExp object after its exec, in this order.
constexpr TMatchMember kCopiedMembers[] = {kMemberInput,       kMemberIndex,        kMemberLastIndex, kMemberLastMatch,
                                           kMemberLeftContext, kMemberRightContext, kMemberLastParen};

// The texts that reset sets to null.
constexpr TMatchMember kNulledMembers[] = {kMemberLastMatch, kMemberLastParen, kMemberLeftContext,
                                           kMemberRightContext};

// Flags longer than this are ignored.
constexpr size_t kMaxFlagsLength = 2;
// The bytes that mean something in a pattern outside a character class.
constexpr std::string_view kSyntaxBytes = "\\^$.|?*+()[]{}";

// The flag letters of a flags text, which counts only while it is short.
bool HasFlag(std::string_view flags, char flag) {
  return flags.size() <= kMaxFlagsLength && flags.find(flag) != std::string_view::npos;
}

// A subject as the matcher takes it: a string value itself, anything else
// its string form.
TJValue SubjectText(const TJValue& subject) {
  return subject.IsString() ? subject : TJValue::String(subject.AsString());
}

TJRegExpObject* EngineRegExp(TJEngine& engine) {
  return dynamic_cast<TJRegExpObject*>(engine.Singleton(TJRegExpObject::Class));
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
  for (TMatchMember nulled : kNulledMembers) {
    if (name == kMatchNames[nulled].name) {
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

}  // namespace

const TJMethodEntry TJRegExpObject::kMethods[] = {
    {"exec", JMethod<&TJRegExpObject::Exec>},
    {"test", JMethod<&TJRegExpObject::Test>},
    {"replace", JMethod<&TJRegExpObject::Replace>},
    {"split", JMethod<&TJRegExpObject::Split>},
};

const TJPropertyEntry TJRegExpObject::kProperties[] = {
    {"ignoreCase", TJPropertyType::Boolean, JGetter<&TJRegExpObject::GetIgnoreCase>,
     JSetter<&TJRegExpObject::SetIgnoreCase>},
    {"global", TJPropertyType::Boolean, JGetter<&TJRegExpObject::GetGlobal>, JSetter<&TJRegExpObject::SetGlobal>},
    {"source", TJPropertyType::String, JGetter<&TJRegExpObject::GetSource>, JSetter<&TJRegExpObject::SetSource>},
};

const TJClassInfo TJRegExpObject::Class = JClass<TJRegExpObject>({
    .name = "RegExp",
    .methods = kMethods,
    .properties = kProperties,
});

TJRegExpObject::TJRegExpObject(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory, Class) {
  ResetMatchMembers();
  PutMatchMember(kMemberInput, TJValue());
  if (!args) return;
  if (args->Has(1)) matcher_.SetExpression(args->Item(0).AsString());
  if (args->Has(2)) {
    const std::string flags = args->Item(1).AsString();
    if (flags.size() <= kMaxFlagsLength) {
      matcher_.SetModifierI(HasFlag(flags, 'i'));
      global_ = HasFlag(flags, 'g');
    }
  }
}

bool TJRegExpObject::MatchesOnlyItself(const TJValueList& args) {
  if (!args.Has(1)) return false;
  const TJValue& pattern = args.Item(0);
  if (!pattern.IsString() || pattern.StringValue().empty()) return false;
  const bool ignoreCase = args.Has(2) && HasFlag(args.Item(1).AsString(), 'i');
  for (char c : pattern.StringValue()) {
    if (kSyntaxBytes.find(c) != std::string_view::npos) return false;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (ignoreCase && letter) return false;
  }
  return true;
}

void TJRegExpObject::ResetMatchMembers() {
  const TJValue null = TJValue::Null();
  for (int32_t group = 1; group <= kResetGroups; ++group) PutMatchMember(group, null);
  for (TMatchMember member : kNulledMembers) PutMatchMember(member, null);
  const TJValue none = TJValue::Integer(-1);
  PutMatchMember(kMemberIndex, none);
  PutMatchMember(kMemberLastIndex, none);
}

// The entry of a match member on the top level, or nullptr. Writing into it
// is all PutMember would do: the entry was stored through PutMember, which
// hid any class method of the same name then.
TJValue* TJRegExpObject::StoredMatchMember(int32_t member) {
  const TMatchName& name = kMatchNames[static_cast<size_t>(member)];
  return MemberStack().Top().entries.Find(name.name, name.hash, memberHints_[static_cast<size_t>(member)]);
}

void TJRegExpObject::PutMatchMember(int32_t member, const TJValue& value) {
  static_assert(kMatchMemberCount == kMemberEnd, "one hint per match member");
  // Fast path: the member has its entry on the top level.
  if (TJValue* stored = StoredMatchMember(member)) {
    *stored = value;
    return;
  }
  const TMatchName& name = kMatchNames[static_cast<size_t>(member)];
  TJMemberLevel& top = MemberStack().Top();
  const int32_t slot = top.MethodSlot(name.name, name.hash);
  if (slot >= 0) top.Hide(slot);
  top.entries.Put(name.name, name.hash, value, memberHints_[static_cast<size_t>(member)]);
}

void TJRegExpObject::FindMatchMember(int32_t member, TJValue& value) {
  // Fast path: the top level, where FindMember looks first.
  if (const TJValue* stored = StoredMatchMember(member)) {
    value = *stored;
    return;
  }
  if (!FindMember(kMatchNames[static_cast<size_t>(member)].name, value)) value.SetUndefined();
}

template <typename F>
void TJRegExpObject::Guarded(F operation) {
  try {
    operation();
  } catch (const ERegExpr&) {
    RaiseError(TJErrorClass::ERegExp, matcher_.Expression());
  }
}

TJValue TJRegExpObject::MatchedText(int32_t group) const {
  TJValue text;
  const int position = matcher_.MatchPos(group);  // 1-based
  if (position < 1) {
    text.SetString(std::string_view());
  } else {
    const std::string_view input = matcher_.InputString();
    text.SetStringPart(subject_, input.substr(static_cast<size_t>(position - 1),
                                              static_cast<size_t>(matcher_.MatchLen(group))));
  }
  return text;
}

void TJRegExpObject::RecordMatch() {
  if (OnMatchStart) OnMatchStart(*this);
  const std::string_view input = matcher_.InputString();
  PutMatchMember(kMemberLastMatch, MatchedText(0));

  const int position = matcher_.MatchPos(0);  // 1-based
  const int length = matcher_.MatchLen(0);
  PutMatchMember(kMemberIndex, TJValue::Integer(position >= 1 ? position - 1 : -1));
  PutMatchMember(kMemberLastIndex, TJValue::Integer(position >= 1 && length >= 0 ? position - 1 + length : -1));
  if (position >= 1 && length >= 0) {
    const size_t start = static_cast<size_t>(position - 1);
    TJValue context;
    context.SetStringPart(subject_, input.substr(0, start));
    PutMatchMember(kMemberLeftContext, context);
    context.SetStringPart(subject_, input.substr(start + static_cast<size_t>(length)));
    PutMatchMember(kMemberRightContext, context);
  }

  const int highest = matcher_.SubExprMatchCount();
  for (int32_t group = 1; group <= highest; ++group) {
    TJValue text = MatchedText(group);
    PutMatchMember(kMemberLastParen, text);
    PutMatchMember(group, text);
    if (OnSubMatch) OnSubMatch(*this, group, text);
  }
}

void TJRegExpObject::NoteHighGroups(THighGroups& groups) const {
  for (int32_t group = kResetGroups + 1; group <= matcher_.SubExprMatchCount(); ++group) {
    groups[static_cast<size_t>(group)] = matcher_.Match(group);
  }
}

void TJRegExpObject::RecordLastMatch(const THighGroups& earlier) {
  // Groups above the last match's that only an earlier match had: no reset
  // clears them, so their texts stay, here and on the engine's singleton.
  for (int32_t group = std::max(kResetGroups, matcher_.SubExprMatchCount()) + 1; group <= TRegExpr::kMaxSubExprs;
       ++group) {
    const std::optional<std::string>& noted = earlier[static_cast<size_t>(group)];
    if (!noted) continue;
    const TJValue text = TJValue::String(*noted);
    PutMatchMember(group, text);
    if (OnSubMatch) OnSubMatch(*this, group, text);
  }
  RecordMatch();
}

bool TJRegExpObject::MatchAll(const TJValue& subject, TJArrayObject* matches) {
  // Each match resets the members and writes them anew, and no script runs
  // before the walk ends, so only the last match's members are made: each
  // match before leaves its whole text in the array and its groups above
  // nine. A failure after a match leaves the members of the last one found.
  bool found = false;
  THighGroups earlier;
  auto visit = [&] {
    found = true;
    if (matches) matches->Elements().Add(MatchedText(0));
    NoteHighGroups(earlier);
  };
  // The matcher reads the subject where subject_ keeps it: no copy.
  subject_ = SubjectText(subject);
  Guarded([&] {
    try {
      if (global_) {
        matcher_.ExecAll(subject_.StringValue(), visit);
      } else if (matcher_.ExecKept(subject_.StringValue())) {
        visit();
      }
    } catch (const ERegExpr&) {
      if (found) RecordLastMatch(earlier);
      throw;
    }
    if (found) RecordLastMatch(earlier);
  });
  if (found && OnExecEnd) OnExecEnd(*this);
  return found;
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
  if (MatchAll(subject, matches.get())) result.SetObject(matches.get());
}

// exec without its result array: the members change just as they do there.
void TJRegExpObject::Test(const TJValueList& args, TJValue& result) {
  result.SetBool(false);
  if (!args.Has(1)) return;
  ResetMatchMembers();
  if (!ResultFactory()) return;
  result.SetBool(MatchAll(args.Item(0), nullptr));
}

void TJRegExpObject::Replace(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  const TJValue text = SubjectText(args.Item(0));
  const TJValue replacement = args.Has(2) ? SubjectText(args.Item(1)) : TJValue::String(std::string());
  // The result is built in its own block, which grows in place: a text built
  // aside and copied was held twice, and large blocks let go of leave the
  // allocator keeping later ones in its heap, whose freed room stays resident.
  Guarded([&] {
    // The pieces gather in a small buffer first: a value's append costs more
    // than a buffer's, and there are two per match.
    constexpr size_t kChunk = 16 * 1024;
    TJValue replaced;
    replaced.SetStringWithRoom(text.StringValue().size());
    const std::string_view with = replacement.StringValue();
    std::string chunk;
    chunk.reserve(std::min(kChunk, text.StringValue().size()));
    bool first = true;
    matcher_.SplitEach(text.StringValue(), [&](std::string_view kept) {
      if (!first) chunk.append(with);
      first = false;
      chunk.append(kept);
      if (chunk.size() >= kChunk) {
        replaced.AppendString(chunk);
        chunk.clear();
      }
    });
    replaced.AppendString(chunk);
    // A small result shorter than its subject gives back the room it kept.
    if (replaced.HasSmallGrowthRoom()) {
      result.SetString(replaced.StringValue());
    } else {
      result = std::move(replaced);
    }
  });
}

void TJRegExpObject::Split(const TJValueList& args, TJValue& result) {
  TJObjectFactory* factory = ResultFactory();
  if (!factory) return;
  TJPtr<TJArrayObject> pieces = factory->Make<TJArrayObject>(nullptr);
  result.SetObject(pieces.get());
  if (!args.Has(1)) return;
  const TJValue text = SubjectText(args.Item(0));
  const int32_t limit = args.Has(2) ? args.Item(1).AsInteger() : INT32_MAX;
  if (limit <= 0) return;
  Guarded([&] {
    TJValueList& elements = pieces->Elements();
    matcher_.SplitEach(text.StringValue(), [&](std::string_view found) {
      if (elements.Count() >= limit) return;  // the walk goes on: a failure further on still counts
      TJValue piece;
      piece.SetStringPart(text, found);
      elements.Add(std::move(piece));
    });
  });
}

void TJRegExpObject::GetIgnoreCase(TJValue& value) { value.SetBool(matcher_.ModifierI()); }
void TJRegExpObject::SetIgnoreCase(const TJValue& value) { matcher_.SetModifierI(value.BoolValue()); }
void TJRegExpObject::GetGlobal(TJValue& value) { value.SetBool(global_); }
void TJRegExpObject::SetGlobal(const TJValue& value) { global_ = value.BoolValue(); }
void TJRegExpObject::GetSource(TJValue& value) { value.SetString(matcher_.Expression()); }
void TJRegExpObject::SetSource(const TJValue& value) { matcher_.SetExpression(std::string(value.StringValue())); }

void TJRegExpObject::AttachToEngine(TJEngine& engine) {
  TJObject::AttachToEngine(engine);
  // The singleton lives in the permanent factory, which the engine clears
  // only after every object of a run is gone.
  TJRegExpObject* global = EngineRegExp(engine);
  if (!global || global == this) return;
  OnMatchStart = [global](TJRegExpObject&) { global->ResetMatchMembers(); };
  OnSubMatch = [global](TJRegExpObject&, int32_t group, const TJValue& text) {
    global->PutMatchMember(group, text);
    global->PutMatchMember(kMemberLastParen, text);
  };
  OnExecEnd = [global](TJRegExpObject& sender) {
    TJValue value;
    for (TMatchMember member : kCopiedMembers) {
      sender.FindMatchMember(member, value);
      global->PutMatchMember(member, value);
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

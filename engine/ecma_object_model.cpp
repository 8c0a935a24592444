#include "engine/ecma_type.h"

#include <algorithm>

#include "engine/ecma_fast_paths.h"
#include "engine/ecma_stmt.h"

// ---------------------------------------------------------------------------
// Member levels and name lists

TJMemberLevel::TMethodState& TJMemberLevel::State() {
  if (!state) state = std::make_unique<TMethodState>();
  return *state;
}

void TJMemberLevel::Hide(int32_t slot) {
  std::vector<uint64_t>& hidden = State().hidden;
  size_t word = static_cast<size_t>(slot) / 64;
  if (hidden.size() <= word) hidden.resize(word + 1, 0);
  hidden[word] |= uint64_t{1} << (slot % 64);
  entries.NoteKeyChange();  // the slot's name is no longer the level's
}

TJFunction*& TJMemberLevel::Record(int32_t slot) {
  std::vector<TJFunction*>& records = State().records;
  if (records.size() <= static_cast<size_t>(slot)) records.resize(static_cast<size_t>(methods->Count()), nullptr);
  return records[static_cast<size_t>(slot)];
}

void TJMemberLevel::HideAll() {
  if (!methods) return;
  for (int32_t slot = 0; slot < methods->Count(); ++slot) Hide(slot);
}


TJHashStack::TJHashStack() {
  // The bottom level, the one of "Object" and, for most objects, one class
  // more: room for three saves a reallocation per wrapper and instance.
  levels_.reserve(3);
  levels_.emplace_back();
  TJMemberKeys::Changed();
}

void TJHashStack::Push(std::string className) {
  levels_.emplace_back();
  TJMemberKeys::Changed();
  levels_.back().className = std::move(className);
}

void TJHashStack::Pop() {
  if (levels_.empty()) return;
  TJMemberLevel released = std::move(levels_.back());
  levels_.pop_back();
}

bool TJHashStack::Get(std::string_view name, TJValue& out) const {
  for (size_t i = levels_.size(); i-- > 0;) {
    if (levels_[i].entries.Get(name, out)) return true;
  }
  out.SetUndefined();
  return false;
}

bool TJHashStack::Has(std::string_view name) const {
  const uint32_t hash = TJHash::HashOf(name);
  for (size_t i = levels_.size(); i-- > 0;) {
    if (levels_[i].entries.Find(name, hash) || levels_[i].MethodSlot(name, hash) >= 0) return true;
  }
  return false;
}

bool TJHashStack::Remove(std::string_view name) {
  for (size_t i = levels_.size(); i-- > 0;) {
    TJMemberLevel& level = levels_[i];
    bool removed = level.entries.Remove(name);
    int32_t slot = level.MethodSlot(name);
    if (slot >= 0) {
      level.Hide(slot);
      removed = true;
    }
    if (removed) return true;
  }
  return false;
}

std::vector<std::string> TJHashStack::KeyList() const {
  std::vector<std::string> names;
  for (size_t i = levels_.size(); i-- > 0;) {
    const TJMemberLevel& level = levels_[i];
    level.entries.AppendKeys(names);
    if (!level.methods) continue;
    for (int32_t slot = 0; slot < level.methods->Count(); ++slot) {
      if (!level.Hides(slot)) names.push_back(level.methods->At(slot).name);
    }
  }
  SortNamesIgnoringCase(names);
  return names;
}

std::string TJHashStack::Keys() const { return JoinKeyText(KeyList()); }

// ---------------------------------------------------------------------------
// TJObject

namespace {

// Objects whose last reference went, waiting to be deleted. Deleting one may
// release the last references of others; they join the queue instead of
// being deleted recursively, so a long chain is freed in a loop. The queue is
// chained through the objects themselves (see TJObject::next_): freeing must
// work when memory has run out, so it never asks for any.
struct FreeQueue {
  TJObject* first = nullptr;
  bool draining = false;
};
thread_local FreeQueue freeQueue;

const std::string kObjectName = "Object";

}  // namespace

const TJMethodEntry TJObject::kMethods[] = {
    {"hasKey", JMethod<&TJObject::HasKeyMethod>},
    {"removeKey", JMethod<&TJObject::RemoveKeyMethod>},
    {"toString", JMethod<&TJObject::ToStringMethod>},
    {"getKeys", JMethod<&TJObject::GetKeys>},
    {"getProperties", JMethod<&TJObject::GetProperties>},
    {"getMethods", JMethod<&TJObject::GetMethods>},
};

const TJClassInfo TJObject::Class = JClass<TJObject>({.name = "Object", .methods = kMethods});

// The names of KeptPropertyNames and what they were made from: while the
// stamp stays, the sorted names stay, and only which entries hold functions
// may have changed.
struct TJObject::TNameCache {
  struct Source {
    int32_t level;
    int32_t entry;
    bool isFunction;
  };
  int32_t levelCount = -1;
  uint64_t keyVersion = 0;      // the highest KeyVersion of the levels
  std::vector<Source> sources;  // the stored entries among MemberNames, in its order
  std::shared_ptr<const TJKeptNames> names;
};

TJObject::TJObject(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) {}

TJObject::TJObject(TJObjectFactory* factory, const TJClassInfo& cls)
    : classInfo_(&cls), factory_(factory), searchedDotReads_(cls.SearchedDotReads()) {
  PushClassLevels(cls);
}

TJObject::~TJObject() {
  if (adopted_) factory_->Unlink(this);
}

void TJObject::LastReferenceReleased() noexcept {
  if (!adopted_ || dying_) return;  // the creator or a clearing factory decides
  factory_->Unlink(this);
  next_ = freeQueue.first;
  freeQueue.first = this;
  if (freeQueue.draining) return;
  freeQueue.draining = true;
  while (TJObject* object = freeQueue.first) {
    freeQueue.first = object->next_;
    delete object;
  }
  freeQueue.draining = false;
}

void TJObject::RegisterName(std::string name) { members_.Push(std::move(name)); }

void TJObject::PushClassLevels(const TJClassInfo& cls) {
  if (cls.Parent()) PushClassLevels(*cls.Parent());
  RegisterName(cls.ClassName());
  const TJMethodTable& methods = cls.Methods();
  if (methods.Count() > 0) members_.Top().SetMethods(&methods);
}

// ---------------------------------------------------------------------------
// The methods of "Object"

void TJObject::HasKeyMethod(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) {
    result.SetBool(false);
    return;
  }
  // A text key is looked up where it is, without a copy.
  const TJValue& key = args.Item(0);
  result.SetBool(key.IsString() ? HasKey(key.StringValue()) : HasKey(key.AsString()));
}

void TJObject::RemoveKeyMethod(const TJValueList& args, TJValue& result) {
  result.SetBool(args.Has(1) && RemoveKey(args.Item(0).AsString()));
}

void TJObject::ToStringMethod(const TJValueList& args, TJValue& result) {
  std::string text;
  ToString(args.Has(1) ? &args.Item(0) : nullptr, text);
  result.SetString(std::move(text));
}

void TJObject::GetKeys(const TJValueList&, TJValue& result) {
  result.SetString(GetPropertyList() + "\r\n" + GetMethodList());
}

void TJObject::GetProperties(const TJValueList&, TJValue& result) { result.SetString(GetPropertyList()); }

void TJObject::GetMethods(const TJValueList&, TJValue& result) { result.SetString(GetMethodList()); }

const std::string& TJObject::GetClassName() const noexcept {
  return members_.Count() > 1 ? members_.Top().className : kObjectName;
}

std::vector<std::string> TJObject::ClassNames() const {
  std::vector<std::string> names;
  for (int32_t i = 0; i + 1 < members_.Count(); ++i) names.push_back(members_.Level(i).className);
  return names;
}

TJEngine* TJObject::Engine() const noexcept { return factory_ ? factory_->Engine() : nullptr; }

TJObjectFactory* TJObject::ResultFactory() const noexcept {
  if (!factory_) return nullptr;
  return factory_->ResultFactory ? factory_->ResultFactory : factory_;
}

TJFunctionFactory& TJObject::Functions() {
  if (!functions_) functions_ = std::make_unique<TJFunctionFactory>(this);
  return *functions_;
}

void TJObject::MethodValue(TJMemberLevel& level, int32_t slot, TJValue& out) { out.SetFunction(&MethodRecord(level, slot)); }

TJFunction& TJObject::MakeMethodRecord(TJMemberLevel& level, int32_t slot) {
  TJFunction*& record = level.Record(slot);
  if (!record) {
    const TJMethodTable::Method& method = level.methods->At(slot);
    TJFunction& made = *Functions().AddEmptyFunction();
    if (method.declaration) {
      made.Kind = fkScript;
      made.Declaration = method.declaration;
      made.Params = method.declaration->Body;
    } else {
      made.Kind = fkNative;
      made.NativeRoutine = method.routine;
      made.NativeObject = this;
    }
    record = &made;
  }
  return *record;
}

void TJObject::HideMethod(TJMemberLevel& level, std::string_view name) {
  int32_t slot = level.MethodSlot(name);
  if (slot >= 0) level.Hide(slot);
}

bool TJObject::FindMember(std::string_view name, TJValue& out) {
  int32_t hint = -1;
  return FindMember(name, TJHash::HashOf(name), hint, out);
}

bool TJObject::FindMember(std::string_view name, uint32_t hash, int32_t& hint, TJValue& out) {
  return SearchMember(name, hash, hint, nullptr, out);
}

bool TJObject::SearchMember(std::string_view name, uint32_t hash, int32_t& hint,
                            std::unique_ptr<TJMethodHint>* methodHint, TJValue& out) {
  for (int32_t i = 0; i < members_.Count(); ++i) {
    TJMemberLevel& level = members_.Level(i);
    if (const TJValue* stored = level.entries.Find(name, hash, hint)) {
      out = *stored;
      return true;
    }
    int32_t slot = level.MethodSlot(name, hash, hint);
    if (slot >= 0) {
      if (methodHint) {
        if (!*methodHint) *methodHint = std::make_unique<TJMethodHint>();
        NoteMethod(name, hash, i, slot, **methodHint);
      }
      MethodValue(level, slot, out);
      return true;
    }
  }
  return false;
}

template <bool Search>
inline TJMemberLevel* TJObject::HintedLevel(std::string_view name, uint32_t hash, const TJMethodHint& methodHint,
                                            int32_t& slot, bool& unsure) {
  // Level i is top[-i]: the levels are stored bottom first.
  TJMemberLevel* const top = &members_.Top();
  const TJMethodTable* const topMethods = top->methods;
  for (const TJMethodHint::Way& way : methodHint.ways) {
    if (way.tables[0] != topMethods || way.level < 0) continue;
    const int32_t found = way.level;
    if (found >= members_.Count()) return nullptr;
    for (int32_t i = 0; i <= found; ++i) {
      const TJMemberLevel& level = top[-i];
      if (level.methods != way.tables[i]) return nullptr;
      // Fast path: the entries' layout lacked the name when the method was found.
      if (level.entries.LayoutId() == way.layouts[i]) continue;
      if constexpr (!Search) {
        unsure = true;
        return nullptr;
      }
      if (level.entries.Find(name, hash)) return nullptr;
    }
    TJMemberLevel& level = top[-found];
    if (level.Hides(way.slot)) return nullptr;
    slot = way.slot;
    return &level;
  }
  return nullptr;
}

inline bool TJObject::HintedMethod(std::string_view name, uint32_t hash, const TJMethodHint& methodHint, TJValue& out) {
  int32_t slot = -1;
  bool unsure = false;
  TJMemberLevel* level = HintedLevel<true>(name, hash, methodHint, slot, unsure);
  if (!level) return false;
  MethodValue(*level, slot, out);
  return true;
}

TJFunction* TJObject::HintedMethodRecord(std::string_view name, uint32_t hash,
                                         const std::unique_ptr<TJMethodHint>& methodHint) {
  if (!kFastPaths || !methodHint) return nullptr;
  // Every call below is the last thing done: the routine keeps nothing
  // across a call, so the hinted way needs no registers saved.
  int32_t slot = -1;
  bool unsure = false;
  TJMemberLevel* level = HintedLevel<false>(name, hash, *methodHint, slot, unsure);
  if (!level) return unsure ? SearchedMethodRecord(name, hash, *methodHint) : nullptr;
  // Fast path: the record made by an earlier read.
  if (TJFunction* made = level->MadeRecord(slot)) return made;
  return &MakeMethodRecord(*level, slot);
}

TJFunction* TJObject::SearchedMethodRecord(std::string_view name, uint32_t hash, const TJMethodHint& methodHint) {
  int32_t slot = -1;
  bool unsure = false;
  TJMemberLevel* level = HintedLevel<true>(name, hash, methodHint, slot, unsure);
  return level ? &MethodRecord(*level, slot) : nullptr;
}

bool TJObject::FindMember(std::string_view name, uint32_t hash, int32_t& hint,
                          std::unique_ptr<TJMethodHint>& methodHint, TJValue& out) {
  if constexpr (!kFastPaths) return SearchMember(name, hash, hint, nullptr, out);
  // Fast path: the method this caller found last, when its levels still hold it.
  if (methodHint && HintedMethod(name, hash, *methodHint, out)) return true;
  return SearchMember(name, hash, hint, &methodHint, out);
}

void TJObject::NoteMethod(std::string_view name, uint32_t hash, int32_t found, int32_t slot,
                          TJMethodHint& methodHint) const {
  if (found >= TJMethodHint::kLevels) return;
  for (int32_t i = 0; i < found; ++i) {
    // A level above that has the name, though hidden here, may show it elsewhere.
    const TJMethodTable* table = members_.Level(i).methods;
    if (table && table->Find(name, hash) >= 0) return;
  }
  // The way of this top table, else a free one, else the next in turn.
  const TJMethodTable* top = members_.Top().methods;
  TJMethodHint::Way* way = nullptr;
  for (TJMethodHint::Way& candidate : methodHint.ways) {
    if (candidate.level >= 0 && candidate.tables[0] == top) way = &candidate;
  }
  for (TJMethodHint::Way& candidate : methodHint.ways) {
    if (!way && candidate.level < 0) way = &candidate;
  }
  if (!way) {
    way = &methodHint.ways[methodHint.next];
    methodHint.next = (methodHint.next + 1) % TJMethodHint::kWays;
  }
  for (int32_t i = 0; i <= found; ++i) {
    const TJMemberLevel& level = members_.Level(i);
    way->tables[i] = level.methods;
    way->layouts[i] = level.entries.LayoutId() == TJKeyLayout::kNone ? 0 : level.entries.LayoutId();
  }
  way->level = found;
  way->slot = slot;
}

bool TJObject::FindTopMember(std::string_view name, TJValue& out) {
  const uint32_t hash = TJHash::HashOf(name);
  TJMemberLevel& level = members_.Top();
  if (const TJValue* stored = level.entries.Find(name, hash)) {
    out = *stored;
    return true;
  }
  int32_t slot = level.MethodSlot(name, hash);
  if (slot < 0) return false;
  MethodValue(level, slot, out);
  return true;
}

void TJObject::PutMember(std::string_view name, const TJValue& value) {
  TJMemberLevel& top = members_.Top();
  HideMethod(top, name);
  top.entries.Put(name, value);
}

void TJObject::ClearMembers() {
  for (int32_t i = 0; i < members_.Count(); ++i) {
    TJMemberLevel& level = members_.Level(i);
    level.entries.Clear();
    level.HideAll();
  }
}

void TJObject::ClearDataMembers() {
  members_.Top().entries.RemoveIf([](const std::string&, const TJValue& v) { return !v.IsFunction(); });
}

bool TJObject::HasKey(std::string_view name) {
  return classInfo_->FindProperty(name) != nullptr || members_.Has(name);
}

bool TJObject::LookupKey(std::string_view name, uint32_t hash, TJValue& out, TJKeyMiss* miss) {
  // Fast path: this object lacked the name and no member key was added since.
  if (miss && miss->object == this && miss->epoch == TJMemberKeys::Epoch) return false;
  // The test of HasKey with the hash already at hand; the read itself stays
  // with GetValue, which a class may override.
  bool has = classInfo_->FindProperty(name) != nullptr;
  for (int32_t i = 0; !has && i < members_.Count(); ++i) {
    const TJMemberLevel& level = members_.Level(i);
    has = level.entries.Find(name, hash) || level.MethodSlot(name, hash) >= 0;
  }
  if (!has) {
    if (miss) *miss = TJKeyMiss{this, TJMemberKeys::Epoch};
    return false;
  }
  GetValue(name, false, out);
  return true;
}

bool TJObject::RemoveKey(std::string_view name) { return members_.Remove(name); }

bool TJObject::GetIndexValue(int32_t, TJValue&) { return false; }

bool TJObject::SetIndexValue(int32_t, const TJValue&) { return false; }

bool TJObject::RewrapValue(const TJValue&) { return false; }

void TJObject::GetValue(std::string_view name, bool indexStyle, TJValue& out) {
  out.SetUndefined();
  if (const TJPropertyEntry* property = classInfo_->FindProperty(name)) {
    if (!property->get) RaiseError(TJErrorClass::EPropertyError, "set only");
    property->get(*this, out);
    bool produced = property->type == TJPropertyType::Object     ? out.IsObject()
                    : property->type == TJPropertyType::Dispatch ? out.IsDispatch()
                                                                 : true;
    if (produced) return;
    out.SetUndefined();
  }
  if (FindMember(name, out)) return;
  RaiseError(indexStyle ? TJErrorClass::EKeyError : TJErrorClass::ENameError, std::string(name));
}

void TJObject::SetValue(std::string_view name, const TJValue& value, bool indexStyle) {
  if (const TJPropertyEntry* property = classInfo_->FindProperty(name)) {
    if (!property->set) RaiseError(TJErrorClass::EPropertyError, "get only");
    TJValue converted;
    switch (property->type) {
      case TJPropertyType::Integer: converted.SetInteger(value.AsInteger()); break;
      case TJPropertyType::Boolean: converted.SetBool(value.AsInteger() != 0); break;
      case TJPropertyType::Double: converted.SetDouble(value.AsDouble()); break;
      case TJPropertyType::String:
        // A string is shared as it is: a large text is not copied twice on its way in.
        if (value.IsString()) converted = value;
        else converted.SetString(value.AsString());
        break;
      case TJPropertyType::Object:
        if (value.IsObject()) converted = value;
        break;
      case TJPropertyType::Dispatch:
        if (value.IsDispatch()) converted = value;
        break;
    }
    bool handled = property->type == TJPropertyType::Object     ? value.IsObject()
                   : property->type == TJPropertyType::Dispatch ? value.IsDispatch()
                                                                : true;
    if (handled) {
      property->set(*this, converted);
      return;
    }
  }
  if (indexStyle || members_.Has(name)) {
    PutMember(name, value);
    return;
  }
  RaiseError(TJErrorClass::ENameError, std::string(name));
}

namespace {

struct NamedKind {
  NamedKind(std::string_view n, bool function, int32_t l = -1, int32_t e = -1)
      : name(n), isFunction(function), order(FoldedPrefix(n)), level(l), entry(e) {}
  std::string_view name;  // of an entry or method table, unchanged while the list is used
  bool isFunction;
  // FoldedPrefix(name): equal values leave the order to the full comparison.
  uint64_t order;
  // Of a stored entry: its level and position; -1 for a class method.
  int32_t level;
  int32_t entry;
};

bool NameBefore(const NamedKind& a, const NamedKind& b) {
  if (a.order != b.order) return a.order < b.order;
  return CompareTextIgnoringCase(a.name, b.name) < 0;
}

bool SameNameIgnoringCase(const NamedKind& a, const NamedKind& b) {
  return a.order == b.order && CompareTextIgnoringCase(a.name, b.name) == 0;
}

}  // namespace

// The names of every level (stored entries and class methods still held),
// sorted without regard to case, each once, with whether its value seen from
// the top is a function.
static std::vector<NamedKind> MemberNames(TJHashMembers& members) {
  // Room for every name at once: grown by doubling, the list of a large
  // object's names would hold the old and the new block at once.
  size_t count = 0;
  for (int32_t i = 0; i < members.Count(); ++i) {
    const TJMemberLevel& level = members.Level(i);
    const int32_t methods = level.methods ? level.methods->Count() : 0;
    count += static_cast<size_t>(level.entries.Count()) + static_cast<size_t>(methods);
  }
  std::vector<NamedKind> names;
  names.reserve(count);
  // From the top, each level's entries before its methods: the order in which
  // FindMember searches, so the first occurrence of a name is the one it finds.
  for (int32_t i = 0; i < members.Count(); ++i) {
    const TJMemberLevel& level = members.Level(i);
    for (int32_t entry = 0; entry < level.entries.Count(); ++entry) {
      names.emplace_back(level.entries.NameAt(entry), level.entries.ValueAt(entry).IsFunction(), i, entry);
    }
    if (!level.methods) continue;
    for (int32_t slot = 0; slot < level.methods->Count(); ++slot) {
      if (!level.Hides(slot)) names.emplace_back(level.methods->At(slot).name, true);
    }
  }
  // The stable sort keeps, of names that differ only in case, the first
  // occurrence first; it is kept, and it is also the first occurrence of its
  // own exact name, so its kind is the one its name reads as.
  std::stable_sort(names.begin(), names.end(), NameBefore);
  names.erase(std::unique(names.begin(), names.end(), SameNameIgnoringCase), names.end());
  return names;
}

void TJObject::GetPropertyNames(std::vector<std::string>& names) {
  const std::vector<NamedKind> members = MemberNames(members_);
  const std::vector<std::string>& properties = classInfo_->PropertyNames();
  names.reserve(names.size() + members.size() + properties.size());  // one allocation for the list
  for (const NamedKind& named : members) {
    if (!named.isFunction) names.emplace_back(named.name);
  }
  names.insert(names.end(), properties.begin(), properties.end());
}

// Every change of a level's keys gives it a KeyVersion above all earlier
// ones, and a new level comes with a new one: the highest version and the
// level count together change with any change of the member names.
static uint64_t HighestKeyVersion(const TJHashMembers& members) {
  uint64_t highest = 0;
  for (int32_t i = 0; i < members.Count(); ++i) {
    highest = std::max(highest, members.Level(i).entries.KeyVersion());
  }
  return highest;
}

std::shared_ptr<const TJKeptNames> TJObject::KeptPropertyNames() {
  if (!PlainMembers()) return nullptr;  // a class of its own may override GetPropertyNames
  if (!nameCache_) nameCache_ = std::make_unique<TNameCache>();
  TNameCache& cache = *nameCache_;
  const uint64_t keyVersion = HighestKeyVersion(members_);
  if (cache.names && cache.levelCount == members_.Count() && cache.keyVersion == keyVersion) {
    // Fast path: the same names, and every entry still of the same kind.
    bool sameKinds = true;
    for (TNameCache::Source& source : cache.sources) {
      bool isFunction = members_.Level(source.level).entries.ValueAt(source.entry).IsFunction();
      if (isFunction != source.isFunction) sameKinds = false;
      source.isFunction = isFunction;
    }
    if (sameKinds) return cache.names;
  } else {
    cache.sources.clear();
    for (const NamedKind& named : MemberNames(members_)) {
      if (named.entry >= 0) cache.sources.push_back({named.level, named.entry, named.isFunction});
    }
    cache.levelCount = members_.Count();
    cache.keyVersion = keyVersion;
  }
  // The order of GetPropertyNames: the data members, then the properties.
  const std::vector<std::string>& properties = classInfo_->PropertyNames();
  auto names = std::make_shared<TJKeptNames>();
  names->names.reserve(cache.sources.size() + properties.size());
  names->topEntries.reserve(cache.sources.size() + properties.size());
  for (const TNameCache::Source& source : cache.sources) {
    if (source.isFunction) continue;
    names->names.push_back(TJValue::String(members_.Level(source.level).entries.NameAt(source.entry)));
    names->topEntries.push_back(source.level == 0 ? source.entry : -1);
  }
  for (const std::string& property : properties) {
    names->names.push_back(TJValue::String(property));
    names->topEntries.push_back(-1);
  }
  cache.names = std::move(names);
  return cache.names;
}

void TJObject::GetMethodNames(std::vector<std::string>& names) {
  for (const NamedKind& named : MemberNames(members_)) {
    if (named.isFunction) names.emplace_back(named.name);
  }
}

std::string TJObject::GetPropertyList() {
  std::vector<std::string> names;
  GetPropertyNames(names);
  return JoinKeyText(names);
}

std::string TJObject::GetMethodList() {
  std::vector<std::string> names;
  GetMethodNames(names);
  return JoinKeyText(names);
}

void TJObject::ToString(const TJValue*, std::string& out) { out = "[" + GetClassName() + "]"; }

void TJObject::AttachToEngine(TJEngine&) {}

void TJObject::ReleaseReferences() {
  for (int32_t i = 0; i < members_.Count(); ++i) members_.Level(i).entries.Clear();
  if (functions_) functions_->ReleaseBoundObjects();
}

void TJObject::DropValues(const std::function<bool(const TJValue&)>& drop) {
  for (int32_t i = 0; i < members_.Count(); ++i) {
    members_.Level(i).entries.RemoveIf([&drop](const std::string&, const TJValue& v) { return drop(v); });
  }
  if (!functions_) return;
  // Methods handed out by this object may be bound to an object that goes.
  functions_->ReleaseBoundObjects();
}

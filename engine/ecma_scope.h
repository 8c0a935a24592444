// Symbol tables: where bare names resolve.
//
// A TJSymbolTable is one named global scope (the main script's "__Global__",
// or an imported library): its globals, one local level per active call, and
// the stack of `this` objects. TJSymbolTablesList owns every table, knows the
// current one and answers the evaluator's lookups. There are no closures: code
// sees the locals of its own call, the members of the current `this`, the
// globals of the current table and, last, the other tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ecma_expr.h"
#include "engine/ecma_fast_paths.h"
#include "engine/ecma_type.h"

// The global variables of one table. Every name gets a slot the first time
// it is stored or named by the table's top-level code (see
// TJSymbolTable::MarkTopLevel) and keeps it while the table lives; emptying
// the globals leaves the slots unassigned. The names by slot are the frame
// layout of the table's top level, so that identifier nodes of top-level
// code reach their global by index (and number code runs over the globals)
// as those of a function body reach the call's variables.
class TJGlobalVariables {
 public:
  TJGlobalVariables() = default;
  TJGlobalVariables(const TJGlobalVariables&) = delete;
  TJGlobalVariables& operator=(const TJGlobalVariables&) = delete;

  // The stored value of the name, or nullptr; hint as for TJHash::Find.
  TJValue* Find(std::string_view name) noexcept { return Find(name, TJHash::HashOf(name)); }
  TJValue* Find(std::string_view name, uint32_t hash) noexcept {
    int32_t hint = -1;
    return Find(name, hash, hint);
  }
  TJValue* Find(std::string_view name, uint32_t hash, int32_t& hint) noexcept {
    const TJValue* slot = index_.Find(name, hash, hint);
    if (!slot) return nullptr;
    TJValue& value = slots_[static_cast<size_t>(slot->IntegerValue())];
    return value.IsUnassigned() ? nullptr : &value;
  }
  // The global of an identifier node, found through the slot the node
  // remembers from the last search of these globals.
  TJValue* Find(const TJExpr& identifier) noexcept {
    if (identifier.GlobalsId != id_) {
      const int32_t slot = FindSlot(identifier.Name, identifier.Hash);
      if (slot < 0) return nullptr;
      identifier.GlobalsId = id_;
      identifier.GlobalSlot = slot;
    }
    JVS_CHECK(FindSlot(identifier.Name, identifier.Hash) == identifier.GlobalSlot);
    TJValue& value = slots_[static_cast<size_t>(identifier.GlobalSlot)];
    return value.IsUnassigned() ? nullptr : &value;
  }
  bool Contains(std::string_view name) noexcept { return Find(name) != nullptr; }
  void Put(std::string_view name, const TJValue& value) {
    int32_t hint = -1;
    Put(name, TJHash::HashOf(name), value, hint);
  }
  void Put(std::string_view name, uint32_t hash, const TJValue& value, int32_t& hint) {
    slots_[static_cast<size_t>(SlotOf(name, hash, hint))] = value;
  }
  // The slot of the name, made (unassigned) when it has none.
  int32_t SlotOf(std::string_view name, uint32_t hash, int32_t& hint);
  // The slot of the name, or -1.
  int32_t FindSlot(std::string_view name, uint32_t hash) const noexcept {
    const TJValue* slot = index_.Find(name, hash);
    return slot ? slot->IntegerValue() : -1;
  }
  // Every slot unassigned; the names keep their slots.
  void Clear() noexcept {
    for (TJValue& value : slots_) value.SetUnassigned();
  }
  const TJFrameLayout* Layout() const noexcept { return &layout_; }
  TJValue* Slots() noexcept { return slots_.data(); }
  TJValue& Slot(int32_t slot) noexcept { return slots_[static_cast<size_t>(slot)]; }
  // Per slot: the `this` object that lacked the name last (see TJKeyMiss).
  TJKeyMiss& Miss(int32_t slot) noexcept { return misses_[static_cast<size_t>(slot)]; }

 private:
  // Tells these globals apart from every other table's, for the slots
  // identifier nodes remember (an address could be reused).
  static inline thread_local uint64_t lastId_ = 0;
  const uint64_t id_ = ++lastId_;
  TJFrameLayout layout_;        // the names by slot
  TJHash index_;                // name -> its slot (vtInteger)
  std::vector<TJValue> slots_;  // by slot; unassigned while the global is not defined
  std::vector<TJKeyMiss> misses_;
};

class TJSymbolTable {
 public:
  // Makes the arguments array of a call; set by the engine.
  using TArgumentsMaker = std::function<TJValue(const TJValueList& args)>;

  explicit TJSymbolTable(TJObject* globalObject);
  TJSymbolTable(const TJSymbolTable&) = delete;
  TJSymbolTable& operator=(const TJSymbolTable&) = delete;
  ~TJSymbolTable();

  // Pops every local level, empties the this stack and the globals, pushes the
  // global object, then calls OnClear.
  void Clear();
  // Inline: every member read of `this` asks.
  TJObject* CurrentThis() const noexcept { return this_.empty() ? globalObject_ : this_.back().object.get(); }

  bool Has(std::string_view name);
  // The value of the first scope that has the name: the top local level, the
  // current `this` object (dot-style read), the globals. False (and
  // undefined) when none has it; Has and Get in one search.
  bool Lookup(std::string_view name, TJValue& out) {
    int32_t hint = -1;
    return Lookup(name, TJHash::HashOf(name), hint, out);
  }
  // The same for a name whose hash is known and whose caller keeps a hint of
  // where it was found last (see TJHash::Find) and, optionally, a record of
  // the `this` object that lacked it (see TJObject::LookupKey).
  bool Lookup(std::string_view name, uint32_t hash, int32_t& hint, TJValue& out, TJKeyMiss* thisMiss = nullptr);
  // Lookup for a caller that has already searched the top local level's
  // variables (FindTopLocal): "arguments", `this`, the globals.
  // With the identifier node of the name, its global is found through the
  // slot the node remembers (TJGlobalVariables::Find).
  bool LookupPastVariables(std::string_view name, uint32_t hash, int32_t& hint, TJValue& out,
                           TJKeyMiss* thisMiss = nullptr, const TJExpr* identifier = nullptr) {
    // Fast path: no arguments array to make for this name, and the `this`
    // object lacked it last time with no key added anywhere since.
    const bool argumentsName = top_ && top_->HasArguments() && name == "arguments";
    const TJObject* self = this_.empty() ? nullptr : this_.back().object.get();
    const bool thisLacks = !self || (thisMiss && thisMiss->object == self && thisMiss->epoch == TJMemberKeys::Epoch);
    if ((argumentsName || !thisLacks) && LookupArgumentsOrThis(name, hash, out, thisMiss)) return true;
    if (const TJValue* found = identifier ? globals_.Find(*identifier) : globals_.Find(name, hash, hint)) {
      out = *found;
      return true;
    }
    out.SetUndefined();
    return false;
  }
  // The global that LookupPastVariables would copy out, in place; nullptr
  // when the name may be the arguments array or a member of `this` (or is no
  // global of this table).
  const TJValue* PeekPastVariables(const TJExpr& identifier) noexcept {
    if (top_ && top_->HasArguments() && std::string_view(identifier.Name) == "arguments") return nullptr;
    const TJObject* self = this_.empty() ? nullptr : this_.back().object.get();
    const TJKeyMiss& thisMiss = identifier.ThisMiss;
    if (self && (thisMiss.object != self || thisMiss.epoch != TJMemberKeys::Epoch)) return nullptr;
    return globals_.Find(identifier);
  }
  void Get(std::string_view name, TJValue& out) { Lookup(name, out); }
  // Into the top local level, or the globals at top level.
  void Set(std::string_view name, const TJValue& value) {
    int32_t hint = -1;
    Set(name, TJHash::HashOf(name), hint, value);
  }
  void Set(std::string_view name, uint32_t hash, int32_t& hint, const TJValue& value);

  // The variable of the top local level that an identifier node names, or
  // nullptr (also without a local level): the first step of Lookup, for the
  // evaluator's fast path. A node of the running function's body reaches its
  // slot directly.
  // At top level the same for the global of a node of top-level code (see
  // MarkTopLevel), when the current `this` lacks its name.
  [[gnu::always_inline]] TJValue* FindTopLocal(const TJExpr& identifier) {
    Local* top = top_;
    if (!top) return FindGlobalSlot(identifier);
    if (identifier.Layout && identifier.Layout == top->layout) {
      const int32_t slot = identifier.Slot;
      if (slot >= 0) {
        JVS_CHECK(IsSlotOf(*top, identifier));
        TJValue& variable = top->slots[static_cast<size_t>(slot)];
        return variable.IsUnassigned() ? nullptr : &variable;
      }
      // A name the body never assigns is a variable only if a native
      // routine made it (the arguments array, a class member's initialiser).
      return !top->byName.Empty() ? top->byName.Find(identifier.Name, identifier.Hash, identifier.SlotHint) : nullptr;
    }
    return top->Find(identifier.Name, identifier.Hash, identifier.SlotHint);
  }
  // The variable that both a read and a store of an identifier node reach,
  // in place: in a call, the top local level's (FindTopLocal); at top level,
  // the global, when the current `this` has no member of that name. nullptr
  // otherwise (the name may be defined nowhere, or read from elsewhere).
  TJValue* FindStored(const TJExpr& identifier) {
    if (top_) return FindTopLocal(identifier);
    return FindGlobalToStore(identifier);
  }
  // The slots of the top local level when it has the layout (at top level:
  // the globals when the layout is theirs), else nullptr.
  TJValue* SlotsOf(const TJFrameLayout* layout) noexcept {
    if (!top_) return layout && layout == globals_.Layout() ? globals_.Slots() : nullptr;
    return layout && top_->layout == layout ? top_->slots.data() : nullptr;
  }
  // The slots that number code may run over: SlotsOf its layout, except
  // that at top level each global it loads must be what a read of its name
  // gives (no member of the current `this`).
  TJValue* SlotsOf(const TJNumberCode& code) {
    if (top_ || code.Layout != globals_.Layout()) return SlotsOf(code.Layout);
    for (const int32_t slot : code.Loads) {
      if (!ThisLacksGlobal(slot)) return nullptr;
    }
    return globals_.Slots();
  }
  // The slots of the running call's variables when its level has the
  // layout; nullptr at top level (where a global may yield to a member of
  // `this`) and for any other layout.
  TJValue* CallSlotsOf(const TJFrameLayout* layout) noexcept {
    return top_ && top_->layout == layout ? top_->slots.data() : nullptr;
  }
  // FindTopLocal for an identifier node that has a slot.
  [[gnu::always_inline]] TJValue* FindSlot(const TJExpr& identifier) {
    Local* top = top_;
    if (top && identifier.Layout == top->layout) {
      JVS_CHECK(IsSlotOf(*top, identifier));
      const auto slot = static_cast<size_t>(identifier.Slot);
      TJValue& variable = top->slots[slot];
      return variable.IsUnassigned() ? nullptr : &variable;
    }
    return FindTopLocal(identifier);
  }
  // Stores into the variable of an identifier node (the top local level, or
  // the globals at top level).
  void Set(const TJExpr& identifier, const TJValue& value) {
    if (Local* top = top_; top && identifier.Layout == top->layout && identifier.Slot >= 0) {
      JVS_CHECK(IsSlotOf(*top, identifier));
      const auto slot = static_cast<size_t>(identifier.Slot);
      top->slots[slot] = value;
      return;
    }
    if (!top_ && identifier.Layout == globals_.Layout() && identifier.Slot >= 0) {
      JVS_CHECK(globals_.FindSlot(identifier.Name, identifier.Hash) == identifier.Slot);
      globals_.Slot(identifier.Slot) = value;
      return;
    }
    Set(identifier.Name, identifier.Hash, identifier.SlotHint, value);
  }
  // Gives the identifier nodes of top-level code, from `first` on, the
  // layout of the globals and their slots in it, after giving a slot to
  // every name that code can assign or declare. The bodies of functions and
  // classes, and imported files, are not top-level code of this table.
  void MarkTopLevel(const TJStatement* first);

  // A call's level: the slots of `layout` (none for nullptr) start
  // unassigned; the arguments array of `args` is made the first time the name
  // "arguments" is looked up in it.
  void PushLocal(const TJValueList* args = nullptr, const TJFrameLayout* layout = nullptr) {
    Local& local = PushLevel(layout);
    local.args = args;
    local.argc = args ? args->Count() : -1;
  }
  // The same for a call whose arguments are the count values from argv on
  // (which stay unchanged until the level is popped), with the slots of the
  // layout's parameters set from them. Fast path of a script call.
  [[gnu::always_inline]] void PushCall(const TJValue* argv, int32_t count, const TJFrameLayout& layout) {
    Local& local = PushLevel(&layout);
    local.argv = argv;
    local.argc = count;
    BindParams(local, layout, count, [argv](int32_t position) -> const TJValue& { return argv[position]; });
  }
  // The same for arguments in a list.
  [[gnu::always_inline]] void PushCall(const TJValueList& args, const TJFrameLayout& layout) {
    Local& local = PushLevel(&layout);
    local.args = &args;
    local.argc = args.Count();
    BindParams(local, layout, args.Count(), [&args](int32_t position) -> const TJValue& { return args.Item(position); });
  }
  [[gnu::always_inline]] void PopLocal() {
    if (!localCount_) return;
    Local& local = locals_[--localCount_];
    top_ = localCount_ ? &locals_[localCount_ - 1] : nullptr;
    local.args = nullptr;
    local.argc = -1;
    if (local.layout) ClearLevel(local);
    if (!local.byName.Empty()) local.byName.Clear();
  }
  // PopLocal of the level a call pushed (with its frame layout).
  [[gnu::always_inline]] void PopCall() {
    JVS_CHECK(top_ && top_->layout);
    Local& local = *top_;
    top_ = --localCount_ ? top_ - 1 : nullptr;
    local.args = nullptr;
    local.argc = -1;
    ClearLevel(local);
    if (!local.byName.Empty()) local.byName.Clear();
  }
  int32_t LocalCount() const noexcept { return static_cast<int32_t>(localCount_); }
  // Where the return statements of the call whose level is on top put their
  // value (the call's result); at top level, topLevel.
  void SetReturnTarget(TJValue& result) noexcept { top_->result = &result; }
  TJValue& ReturnTarget(TJValue& topLevel) noexcept { return top_ ? *top_->result : topLevel; }
  [[gnu::always_inline]] void PushThis(TJObject* object) {
    if (!object) object = globalObject_;
    // Fast path: the `this` of the caller again (calls of plain functions)
    // is counted, not pushed and held once more.
    if (!this_.empty() && this_.back().object.get() == object) {
      ++this_.back().pushes;
      return;
    }
    this_.push_back({object, 1});
  }
  [[gnu::always_inline]] void PopThis() {
    if (this_.empty()) return;
    if (--this_.back().pushes == 0) this_.pop_back();
  }

  TJGlobalVariables& Globals() noexcept { return globals_; }
  const std::string& Name() const noexcept { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  std::function<void(TJSymbolTable&)> OnClear;
  TArgumentsMaker OnMakeArguments;

 private:
  struct Local {
    const TJFrameLayout* layout = nullptr;
    std::vector<TJValue> slots;  // by the layout's slot; unassigned until stored
    TJHash byName;                  // variables whose names the layout lacks
    // The call's arguments, for "arguments": argc of them (-1 without a
    // call), in a list or in place from argv on.
    const TJValueList* args = nullptr;
    const TJValue* argv = nullptr;
    int32_t argc = -1;
    TJValue* result = nullptr;  // see SetReturnTarget

    bool HasArguments() const noexcept { return argc >= 0; }

    TJValue* Find(std::string_view name, uint32_t hash, int32_t& hint) noexcept;
    void Put(std::string_view name, uint32_t hash, int32_t& hint, const TJValue& value);
  };
  Local* TopLocal() noexcept { return top_; }
  // A new top level with the slots of layout (none for nullptr), unassigned.
  [[gnu::always_inline]] Local& PushLevel(const TJFrameLayout* layout) {
    if (localCount_ == levelsMade_) AddLocalLevel();
    Local& local = locals_[localCount_++];
    top_ = &local;
    local.layout = layout;
    // A level keeps its storage for the next calls; the slots of the last
    // one at this depth were emptied when it was popped.
    const size_t count = layout ? static_cast<size_t>(layout->Count()) : 0;
    if (local.slots.size() < count) GrowSlots(local, count);
    return local;
  }
  // Sets each parameter that has an argument (of count, argument (position))
  // in the new level.
  template <typename TArgument>
  [[gnu::always_inline]] static void BindParams(Local& local, const TJFrameLayout& layout, int32_t count,
                                                TArgument argument) {
    const int32_t bound = std::min(count, layout.Params);
    for (int32_t position = 0; position < bound; ++position) {
      if (const int32_t slot = layout.ParamSlots[static_cast<size_t>(position)]; slot >= 0) {
        local.slots[static_cast<size_t>(slot)] = argument(position);
      }
    }
  }
  TJValue* FindGlobalToStore(const TJExpr& identifier);
  // Whether the current `this` lacks the name of a global's slot, so that
  // a read of the name at top level gives the global.
  bool ThisLacksGlobal(int32_t slot) {
    const TJObject* self = this_.empty() ? nullptr : this_.back().object.get();
    if (!self) return true;
    const TJKeyMiss& miss = globals_.Miss(slot);
    return (miss.object == self && miss.epoch == TJMemberKeys::Epoch) || ThisLacksGlobalAsked(slot);
  }
  bool ThisLacksGlobalAsked(int32_t slot);
  // The global of a node of top-level code in place, when it is what a read
  // of its name gives; else nullptr. (Out of line: calls inline FindTopLocal.)
  [[gnu::noinline]] TJValue* FindGlobalSlot(const TJExpr& identifier) {
    if (identifier.Layout != globals_.Layout() || identifier.Slot < 0) return nullptr;
    JVS_CHECK(globals_.FindSlot(identifier.Name, identifier.Hash) == identifier.Slot);
    TJValue& variable = globals_.Slot(identifier.Slot);
    return !variable.IsUnassigned() && ThisLacksGlobal(identifier.Slot) ? &variable : nullptr;
  }
  // Whether the identifier node's slot is the one its name has in the
  // level's layout (what reading the slot directly relies on).
  static bool IsSlotOf(const Local& level, const TJExpr& identifier) {
    return identifier.Slot >= 0 && static_cast<size_t>(identifier.Slot) < level.slots.size() && level.layout &&
           level.layout->Find(identifier.Name, identifier.Hash) == identifier.Slot;
  }
  // The arguments array (when the name asks for it) or the `this` object's
  // member.
  bool LookupArgumentsOrThis(std::string_view name, uint32_t hash, TJValue& out, TJKeyMiss* thisMiss);
  // The cold parts of PushLocal and PopLocal.
  void AddLocalLevel();
  static void GrowSlots(Local& local, size_t count);
  [[gnu::always_inline]] static void ClearLevel(Local& local) {
    const size_t count = static_cast<size_t>(local.layout->Count());
    for (size_t slot = 0; slot < count; ++slot) local.slots[slot].SetUnassigned();
    local.layout = nullptr;
  }
  // The arguments array of the level when the name is "arguments" (made and
  // stored on first use), else nullptr.
  const TJValue* MakeArguments(Local& local, std::string_view name);

  TJGlobalVariables globals_;
  // Levels below localCount_ are in use; those above keep their storage for
  // the next calls.
  std::vector<Local> locals_;
  size_t localCount_ = 0;
  // locals_.size(), kept apart: a level's size is no power of two, and the
  // vector's size would cost a division on every call.
  size_t levelsMade_ = 0;
  Local* top_ = nullptr;  // &locals_[localCount_ - 1], or nullptr at top level
  // The `this` stack; one entry stands for a run of pushes of the same object.
  struct ThisLevel {
    TJPtr<TJObject> object;
    uint32_t pushes;
  };
  std::vector<ThisLevel> this_;
  TJObject* globalObject_;
  std::string name_;
};

class TJSymbolTablesList {
 public:
  static constexpr std::string_view kGlobalName = "__Global__";

  TJSymbolTablesList();
  TJSymbolTablesList(const TJSymbolTablesList&) = delete;
  TJSymbolTablesList& operator=(const TJSymbolTablesList&) = delete;
  ~TJSymbolTablesList();

  // Registers the table under the name (matched without regard to case). A
  // table it replaces is kept until ReleaseRetired: a
  // namespace value of the running script may still refer to it.
  void Register(std::string name, std::unique_ptr<TJSymbolTable> table);
  bool IsRegistered(std::string_view name) const { return Find(name) != nullptr; }
  TJSymbolTable* Find(std::string_view name) const;
  // The table, or EJThrow ("ENameError", name).
  TJSymbolTable& TableByName(std::string_view name) const;

  void SetCurrent(std::string_view name);
  const std::string& CurrentName() const noexcept { return currentName_; }
  TJSymbolTable& Current() { return current_ ? *current_ : TableByName(currentName_); }
  // CallSlotsOf of the current table, or nullptr when it is not at hand.
  TJValue* CallSlotsOf(const TJFrameLayout* layout) noexcept {
    return current_ ? current_->CallSlotsOf(layout) : nullptr;
  }
  TJObject* CurrentThis() { return Current().CurrentThis(); }
  // CurrentThis of the current table, or nullptr when it is not at hand.
  TJObject* CurrentThisAtHand() noexcept { return current_ ? current_->CurrentThis() : nullptr; }

  bool Has(std::string_view name);
  // The current table first, then every other table in name order.
  bool Lookup(std::string_view name, TJValue& out) {
    int32_t hint = -1;
    return Lookup(name, TJHash::HashOf(name), hint, out);
  }
  bool Lookup(std::string_view name, uint32_t hash, int32_t& hint, TJValue& out, TJKeyMiss* thisMiss = nullptr);
  // The same after the caller has searched the current table's top local
  // level (see TJSymbolTable::LookupPastVariables).
  bool LookupPastVariables(std::string_view name, uint32_t hash, int32_t& hint, TJValue& out,
                           TJKeyMiss* thisMiss = nullptr, const TJExpr* identifier = nullptr) {
    if (Current().LookupPastVariables(name, hash, hint, out, thisMiss, identifier)) return true;
    return LookupInOtherTables(name, hash, hint, out, thisMiss);
  }
  void Get(std::string_view name, TJValue& out) { Lookup(name, out); }
  void Set(std::string_view name, const TJValue& value) { Current().Set(name, value); }
  void Set(std::string_view name, uint32_t hash, int32_t& hint, const TJValue& value) {
    Current().Set(name, hash, hint, value);
  }
  void PushLocal(const TJValueList* args = nullptr) { Current().PushLocal(args); }
  void PopLocal() { Current().PopLocal(); }
  void PushThis(TJObject* object) { Current().PushThis(object); }
  void PopThis() { Current().PopThis(); }

  // Clear of every table, the last in name order first (replaced tables
  // waiting for ReleaseRetired are emptied too).
  void ClearAll();
  // Frees the tables that registrations replaced.
  void ReleaseRetired();
  int32_t Count() const noexcept { return static_cast<int32_t>(tables_.size()); }

 private:
  size_t LowerBound(std::string_view name) const;
  bool LookupInOtherTables(std::string_view name, uint32_t hash, int32_t& hint, TJValue& out, TJKeyMiss* thisMiss);

  std::string currentName_;
  TJSymbolTable* current_ = nullptr;
  std::vector<std::unique_ptr<TJSymbolTable>> tables_;  // sorted by name without regard to case
  std::vector<std::unique_ptr<TJSymbolTable>> retired_;
};

// Restores the current table when it goes out of scope (calls, imports, new
// with a namespace restore it also when they end by an exception).
class TJCurrentTableGuard {
 public:
  explicit TJCurrentTableGuard(TJSymbolTablesList& scopes) : scopes_(scopes), name_(scopes.CurrentName()) {}
  ~TJCurrentTableGuard() { scopes_.SetCurrent(name_); }
  TJCurrentTableGuard(const TJCurrentTableGuard&) = delete;
  TJCurrentTableGuard& operator=(const TJCurrentTableGuard&) = delete;

 private:
  TJSymbolTablesList& scopes_;
  std::string name_;
};

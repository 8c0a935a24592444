/*
 * Resolves bare script names to values, first within one table and then across the registered
 * tables. A read tries the running call's variables, then the arguments array or a member of the
 * current `this`, then the globals; a store goes only to the top local level or, without one, to
 * the globals. Globals live in numbered slots, which MarkTopLevel writes into the syntax nodes so
 * that later reads can index instead of hashing. The list keeps its tables sorted by name, and its
 * cached current pointer has to be refreshed whenever the tables or the current name change.
 */
#include "engine/ecma_scope.h"

#include "engine/ecma_stmt.h"

namespace {

// The inline lookups in the header compare with the same literal, so both spellings must stay
// equal.
constexpr std::string_view kArgumentsName = "arguments";

}  // namespace

// ---------------------------------------------------------------------------
// TJGlobalVariables

int32_t TJGlobalVariables::SlotOf(std::string_view name, uint32_t hash, int32_t& hint) {
  if (const TJValue* slot = index_.Find(name, hash, hint)) return slot->IntegerValue();
  // The new slot is the number of names so far: with three names (slots 0 to 2) the next gets 3.
  // Names, hashes, values and miss records must grow together, because one number indexes them
  // all. Growing slots_ may move the values, so an earlier TJValue* to a global must not be kept
  // across this.
  const int32_t slot = layout_.Count();
  layout_.Names.emplace_back(name);
  layout_.Hashes.push_back(hash);
  slots_.emplace_back().SetUnassigned();
  misses_.emplace_back();
  index_.Put(name, hash, TJValue::Integer(slot), hint);
  return slot;
}

// ---------------------------------------------------------------------------
// TJSymbolTable

TJSymbolTable::TJSymbolTable(TJObject* globalObject) : globalObject_(globalObject) { Clear(); }

TJSymbolTable::~TJSymbolTable() {
  while (localCount_) PopLocal();
}

void TJSymbolTable::Clear() {
  while (localCount_) PopLocal();
  this_.clear();
  globals_.Clear();
  this_.push_back({globalObject_, 1});
  // Runs last, so the callback finds a table that already has its bottom `this` entry. The
  // constructor's own Clear never gets here, as no callback can be set by then.
  if (OnClear) OnClear(*this);
}

TJValue* TJSymbolTable::Local::Find(std::string_view name, uint32_t hash, int32_t& hint) noexcept {
  if (layout) {
    const int32_t slot = layout->Find(name, hash);
    if (slot >= 0) {
      TJValue& variable = slots[static_cast<size_t>(slot)];
      // An unassigned slot ends the search without trying byName, since Put stores a name of the
      // layout only in its slot.
      return variable.IsUnassigned() ? nullptr : &variable;
    }
  }
  return !byName.Empty() ? byName.Find(name, hash, hint) : nullptr;
}

void TJSymbolTable::Local::Put(std::string_view name, uint32_t hash, int32_t& hint, const TJValue& value) {
  if (layout) {
    const int32_t slot = layout->Find(name, hash);
    if (slot >= 0) {
      slots[static_cast<size_t>(slot)] = value;
      return;
    }
  }
  byName.Put(name, hash, value, hint);
}

const TJValue* TJSymbolTable::MakeArguments(Local& local, std::string_view name) {
  if (!local.HasArguments() || name != kArgumentsName || !OnMakeArguments) return nullptr;
  // The arguments array is made only when a call asks for it.
  const uint32_t hash = TJHash::HashOf(name);
  int32_t hint = -1;
  // The list is tested first because popping a level resets args but leaves argv as it was. With
  // argc 2 and no list, argv[0] and argv[1] are gathered.
  if (local.args) {
    local.Put(name, hash, hint, OnMakeArguments(*local.args));
  } else {
    TJValueList args;
    for (int32_t position = 0; position < local.argc; ++position) args.Add(local.argv[position]);
    local.Put(name, hash, hint, OnMakeArguments(args));
  }
  // Searches again because Put may have used a slot or byName. Later lookups find the stored array
  // among the variables and do not come back here.
  return local.Find(name, hash, hint);
}

bool TJSymbolTable::Has(std::string_view name) {
  if (Local* local = TopLocal()) {
    int32_t hint = -1;
    // Answers for "arguments" without building the array.
    if (local->Find(name, TJHash::HashOf(name), hint) || (local->HasArguments() && name == kArgumentsName)) return true;
  }
  TJObject* self = this_.empty() ? nullptr : this_.back().object.get();
  if (self && self->HasKey(name)) return true;
  return globals_.Contains(name);
}

bool TJSymbolTable::Lookup(std::string_view name, uint32_t hash, int32_t& hint, TJValue& out, TJKeyMiss* thisMiss) {
  if (Local* local = TopLocal()) {
    if (const TJValue* found = local->Find(name, hash, hint)) {
      out = *found;
      return true;
    }
  }
  return LookupPastVariables(name, hash, hint, out, thisMiss);
}

bool TJSymbolTable::LookupArgumentsOrThis(std::string_view name, uint32_t hash, TJValue& out, TJKeyMiss* thisMiss) {
  if (Local* local = TopLocal()) {
    if (const TJValue* made = MakeArguments(*local, name)) {
      out = *made;
      return true;
    }
  }
  TJObject* self = this_.empty() ? nullptr : this_.back().object.get();
  return self && self->LookupKey(name, hash, out, thisMiss);
}

TJValue* TJSymbolTable::FindGlobalToStore(const TJExpr& identifier) {
  // A top-level node of this table takes the slot path, which makes the same `this` check with the
  // miss record kept per slot instead of per node.
  if (identifier.Layout == globals_.Layout() && identifier.Slot >= 0) return FindGlobalSlot(identifier);
  TJObject* self = this_.empty() ? nullptr : this_.back().object.get();
  TJKeyMiss& miss = identifier.ThisMiss;
  if (self && (miss.object != self || miss.epoch != TJMemberKeys::Epoch)) {
    // The miss record is stale: ask `this` again, which renews it.
    TJValue member;
    // When `this` has the member, a read gives that member while a store goes to the global, so
    // there is no single place to return.
    if (self->LookupKey(identifier.Name, identifier.Hash, member, &miss)) return nullptr;
  }
  return globals_.Find(identifier);
}

// Slow half of ThisLacksGlobal, for when the slot's miss record does not match the current `this`
// and epoch. The member's value is thrown away; only whether it exists matters.
bool TJSymbolTable::ThisLacksGlobalAsked(int32_t slot) {
  TJObject* self = this_.empty() ? nullptr : this_.back().object.get();
  if (!self) return true;
  const TJFrameLayout& names = *globals_.Layout();
  TJValue member;
  return !self->LookupKey(names.Names[static_cast<size_t>(slot)], names.Hashes[static_cast<size_t>(slot)], member,
                          &globals_.Miss(slot));
}

// Works in two passes: the first gives slots to the names and collects the identifier nodes, the
// second marks those nodes. The stacks do not follow source order, so marking at once would leave
// a node with -1 if its name is declared by a part visited later.
void TJSymbolTable::MarkTopLevel(const TJStatement* first) {
  std::vector<const TJStatement*> statements;
  std::vector<const TJExpr*> exprs;
  std::vector<const TJExpr*> identifiers;
  auto declare = [this](const TJExpr* name) {
    if (!name || name->Kind != ekIdentifier) return;
    int32_t hint = -1;
    globals_.SlotOf(name->Name, name->Hash, hint);
  };
  // Without recursion: lists can be long.
  if (first) statements.push_back(first);
  while (!statements.empty()) {
    const TJStatement* statement = statements.back();
    statements.pop_back();
    for (; statement; statement = statement->Next) {
      switch (statement->Kind) {
        case skFunction: case skClass: case skImport:
          // Their names are declared here; what they contain runs elsewhere.
          declare(statement->Expr);
          // Continues the for loop, not the switch, so neither the expression nor the bodies are
          // queued and their identifiers stay unmarked.
          continue;
        case skForIn: case skCatch: case skVarDecl:
          declare(statement->Expr);
          break;
        default:
          break;
      }
      if (statement->Expr) exprs.push_back(statement->Expr);
      if (statement->Body) statements.push_back(statement->Body);
      if (statement->Extra) statements.push_back(statement->Extra);
    }
  }
  while (!exprs.empty()) {
    const TJExpr* node = exprs.back();
    exprs.pop_back();
    const uint8_t kind = node->Kind;
    // Both tests rely on the order of the kind enum: a kind inserted inside either range would
    // have its operand declared too. Targets that are not bare identifiers are ignored by declare.
    if ((kind >= ekAssign && kind <= ekOrAssign) || (kind >= ekPreInc && kind <= ekDelete)) declare(node->First);
    if (kind == ekIdentifier) identifiers.push_back(node);
    if (node->First) exprs.push_back(node->First);
    if (node->Second) exprs.push_back(node->Second);
    if (node->Third) exprs.push_back(node->Third);
  }
  for (const TJExpr* identifier : identifiers) {
    identifier->Layout = globals_.Layout();
    // A name with no slot gets -1, which sends its node to the lookup by name.
    identifier->Slot = globals_.FindSlot(identifier->Name, identifier->Hash);
  }
}

void TJSymbolTable::Set(std::string_view name, uint32_t hash, int32_t& hint, const TJValue& value) {
  if (Local* local = TopLocal()) {
    // Globals are not consulted: with a global x of 1, storing 2 in x during a call creates or
    // changes a local, and the global stays 1.
    local->Put(name, hash, hint, value);
  } else {
    globals_.Put(name, hash, value, hint);
  }
}

void TJSymbolTable::AddLocalLevel() {
  // May move every level, so top_ and any Local reference are stale until PushLevel sets top_
  // again. levelsMade_ must follow the vector's size, as PushLevel tests only that.
  locals_.emplace_back();
  levelsMade_ = locals_.size();
}

void TJSymbolTable::GrowSlots(Local& local, size_t count) {
  const size_t first = local.slots.size();
  local.slots.resize(count);
  // Only the added slots need marking; growing from 2 to 5 marks 2, 3 and 4. The older ones were
  // emptied when their level was popped.
  for (size_t slot = first; slot < count; ++slot) local.slots[slot].SetUnassigned();
}

// ---------------------------------------------------------------------------
// TJSymbolTablesList

TJSymbolTablesList::TJSymbolTablesList() : currentName_(kGlobalName) {}

TJSymbolTablesList::~TJSymbolTablesList() = default;

// Gives the first index whose name is not less than the one sought, or the size when all are less.
// With Alpha, Math and Zip, "math" narrows 0..3 to 0..1 and then returns 1. The result is also the
// insertion point, so callers must still test for equality.
size_t TJSymbolTablesList::LowerBound(std::string_view name) const {
  size_t low = 0;
  size_t high = tables_.size();
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (CompareTextIgnoringCase(tables_[mid]->Name(), name) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

TJSymbolTable* TJSymbolTablesList::Find(std::string_view name) const {
  size_t at = LowerBound(name);
  if (at < tables_.size() && CompareTextIgnoringCase(tables_[at]->Name(), name) == 0) return tables_[at].get();
  return nullptr;
}

void TJSymbolTablesList::Register(std::string name, std::unique_ptr<TJSymbolTable> table) {
  // Named before the search, because the position depends on the name.
  table->SetName(std::move(name));
  size_t at = LowerBound(table->Name());
  if (at < tables_.size() && CompareTextIgnoringCase(tables_[at]->Name(), table->Name()) == 0) {
    retired_.push_back(std::move(tables_[at]));
    tables_[at] = std::move(table);
  } else {
    tables_.insert(tables_.begin() + static_cast<std::ptrdiff_t>(at), std::move(table));
  }
  // The cached pointer may refer to the table just retired, or be null because the current name
  // had no table until now.
  current_ = Find(currentName_);
}

TJSymbolTable& TJSymbolTablesList::TableByName(std::string_view name) const {
  if (TJSymbolTable* table = Find(name)) return *table;
  RaiseError(TJErrorClass::ENameError, std::string(name));
}

void TJSymbolTablesList::SetCurrent(std::string_view name) {
  if (name != currentName_) currentName_.assign(name);
  // Null when no such table is registered; Current then raises ENameError on use, not here.
  current_ = Find(currentName_);
}


bool TJSymbolTablesList::Has(std::string_view name) {
  TJSymbolTable& current = Current();
  if (current.Has(name)) return true;
  for (const auto& table : tables_) {
    if (table.get() == &current || CompareTextIgnoringCase(table->Name(), currentName_) == 0) continue;
    if (table->Has(name)) return true;
  }
  return false;
}

bool TJSymbolTablesList::Lookup(std::string_view name, uint32_t hash, int32_t& hint, TJValue& out,
                                TJKeyMiss* thisMiss) {
  if (Current().Lookup(name, hash, hint, out, thisMiss)) return true;
  return LookupInOtherTables(name, hash, hint, out, thisMiss);
}

bool TJSymbolTablesList::LookupInOtherTables(std::string_view name, uint32_t hash, int32_t& hint, TJValue& out,
                                             TJKeyMiss* thisMiss) {
  const TJSymbolTable& current = Current();
  for (const auto& table : tables_) {
    if (table.get() == &current || CompareTextIgnoringCase(table->Name(), currentName_) == 0) continue;
    // This is a full Lookup, so the other table's top local level and `this` can answer too, not
    // just its globals.
    if (table->Lookup(name, hash, hint, out, thisMiss)) return true;
  }
  out.SetUndefined();
  return false;
}

void TJSymbolTablesList::ClearAll() {
  // The test comes before the decrement takes effect, so three tables are visited as 2, 1, 0 and
  // the unsigned index never wraps inside the loop.
  for (size_t i = tables_.size(); i-- > 0;) tables_[i]->Clear();
  for (const auto& table : retired_) table->Clear();
}

void TJSymbolTablesList::ReleaseRetired() {
  while (!retired_.empty()) retired_.pop_back();
}

/*
 * Makes function records and script objects and settles when they are freed. A record factory
 * places records in fixed blocks and destroys them newest first. The object factory finds a class
 * by name, runs its creator and chains the new object into a linked list that it owns. Clearing
 * that list works in phases, so that objects referring to each other can be torn down together.
 */
#include "engine/ecma_type.h"

#include <algorithm>

#include "engine/ecma_stmt.h"

// ---------------------------------------------------------------------------
// TJFunction and TJFunctionFactory

TJFunction::TJFunction(const TJFunction& other)
    : Kind(other.Kind),
      Params(other.Params),
      ActiveXMethod(other.ActiveXMethod),
      DynaDeclare(other.DynaDeclare),
      ForeignCall(other.ForeignCall),
      NamespaceName(other.NamespaceName),
      Declaration(other.Declaration),
      NativeRoutine(other.NativeRoutine),
      NativeObject(other.NativeObject) {}

TJFunction::~TJFunction() { SetBoundObject(nullptr); }

void TJFunction::SetBoundObject(TJObject* object) noexcept {
  if (object == bound_) return;
  // The new object is referenced and stored before the old one is released, because that release
  // may free the old object, and by then the record must no longer point to it. The owner is left
  // uncounted on both sides: a counted reference from its own record would keep it alive for good.
  TJObject* old = bound_;
  bool heldOld = old && old != owner_;
  bound_ = object;
  if (object && object != owner_) object->AddRef();
  if (heldOld) old->Release();
}

std::string TJFunction::IdentityText() const {
  switch (Kind) {
    case fkNative:
      return std::to_string(reinterpret_cast<uintptr_t>(NativeRoutine)) +
             std::to_string(reinterpret_cast<uintptr_t>(NativeObject));
    case fkScript:
    case fkClass:
    case fkNamespace:
      return std::to_string(reinterpret_cast<uintptr_t>(Declaration));
    default:
      return std::to_string(reinterpret_cast<uintptr_t>(this));
  }
}

bool TJFunction::SameAs(const TJFunction& other) const {
  if (Kind != other.Kind) return false;
  switch (Kind) {
    // The bound object is not compared, so two records of one declaration with different `this`
    // objects count as the same.
    case fkScript: return Declaration == other.Declaration;
    case fkNative: return NativeRoutine == other.NativeRoutine && NativeObject == other.NativeObject;
    case fkActiveX:
      return ActiveXMethod.Dispatch == other.ActiveXMethod.Dispatch &&
             ActiveXMethod.DispId == other.ActiveXMethod.DispId;
    default: return false;
  }
}

TJFunction* TJFunctionFactory::Place(const TJFunction* copy) {
  // True when each block is full, and also at the start with no blocks: 8 records in one block
  // call for a second.
  if (count_ == static_cast<int32_t>(blocks_.size()) * kBlockSize) {
    blocks_.reserve(blocks_.size() + 1);  // so that the new block cannot be lost
    blocks_.push_back(std::allocator<TJFunction>().allocate(kBlockSize));
  }
  // Records fill the last block in order: with 10 records made, the next goes to index 2 of the
  // second block.
  TJFunction* place = blocks_.back() + count_ % kBlockSize;
  TJFunction* made = copy ? std::construct_at(place, *copy) : std::construct_at(place);
  // Counted only once construction has succeeded, so Clear does not destroy a record that was
  // never made.
  ++count_;
  made->owner_ = owner_;
  return made;
}

TJFunction* TJFunctionFactory::AddFunction(const TJFunction& record) {
  TJFunction* made = Place(&record);
  // Must follow Place, which sets the owner: SetBoundObject compares against it to decide whether
  // to take a reference. The copy constructor leaves the bound object out for this step to fill
  // in.
  made->SetBoundObject(record.bound_);
  return made;
}

TJFunction* TJFunctionFactory::AddEmptyFunction() { return Place(nullptr); }

TJFunction* TJFunctionFactory::AddFunction(const TJFunction& record, TJValue& value) {
  TJFunction* made = AddFunction(record);
  value.SetFunction(made);
  return made;
}

void TJFunctionFactory::Clear() {
  while (count_ > 0) {
    --count_;
    std::destroy_at(At(count_));
    // The newest block has just lost its first record and is empty. With 9 records, destroying
    // index 8 frees the second block, and destroying index 0 frees the first.
    if (count_ % kBlockSize == 0) {
      std::allocator<TJFunction>().deallocate(blocks_.back(), kBlockSize);
      blocks_.pop_back();
    }
  }
  // A block whose first record failed to be made holds none.
  for (TJFunction* block : blocks_) std::allocator<TJFunction>().deallocate(block, kBlockSize);
  blocks_.clear();
}

void TJFunctionFactory::ReleaseBoundObjects() {
  // The records themselves stay in place, so pointers to them remain valid until Clear.
  for (int32_t i = 0; i < count_; ++i) At(i)->SetBoundObject(nullptr);
}

// ---------------------------------------------------------------------------
// TJObjectFactory

TJObjectFactory::TJObjectFactory(TJEngine* engine) : engine_(engine) {
  RegisterClass(TJObject::Class);
}

TJObjectFactory::~TJObjectFactory() { Clear(); }

void TJObjectFactory::RegisterClass(const TJClassInfo& cls) {
  const std::string_view name = cls.NameView();
  // The remembered class may be the one about to be replaced, and FindClass would go on returning
  // it.
  lastFound_ = nullptr;
  if (TJValue* existing = classes_.Find(name)) {
    // Replacing the entry in place keeps the index stored under the name correct.
    classList_[static_cast<size_t>(existing->IntegerValue())] = &cls;
    return;
  }
  classes_.Put(name, TJValue::Integer(static_cast<int32_t>(classList_.size())));
  classList_.push_back(&cls);
}

// Class names are short: a plain loop beats a call of memcmp.
static bool SameText(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

const TJClassInfo* TJObjectFactory::FindClass(std::string_view name) const {
  // Fast path: the class of the last search.
  if (lastFound_ && SameText(name, lastFoundName_)) return lastFound_;
  const TJValue* index = classes_.Find(name);
  // A failed search leaves the remembered class as it was, so unknown names are looked up afresh
  // each time.
  if (!index) return nullptr;
  lastFound_ = classList_[static_cast<size_t>(index->IntegerValue())];
  // Copies the text, since the caller's view may not outlive this call.
  lastFoundName_.assign(name);
  return lastFound_;
}

std::vector<std::string> TJObjectFactory::ClassNames() const {
  std::vector<std::string> names;
  classes_.AppendKeys(names);
  return names;
}

bool TJObjectFactory::HasClass(std::string_view name) const { return FindClass(name) != nullptr; }

TJPtr<TJObject> TJObjectFactory::MakeObject(const TJClassInfo& cls, const TJValueList* args) {
  TJCreateRoutine create = cls.Creator() ? cls.Creator() : JCreate<TJObject>;
  std::unique_ptr<TJObject> made(create(this, args));
  // Takes a reference before the list takes ownership, so the object has a holder from the moment
  // it is adopted until the caller receives it.
  TJPtr<TJObject> object(made.get());
  Add(made.release());
  return object;
}

TJPtr<TJObject> TJObjectFactory::CreateObject(std::string_view name, const TJValueList* args) {
  const TJClassInfo* cls = FindClass(name);
  return CreateObject(cls ? *cls : TJObject::Class, args);
}

TJPtr<TJObject> TJObjectFactory::CreateObject(const TJClassInfo& cls, const TJValueList* args) {
  TJPtr<TJObject> object = MakeObject(cls, args);
  // The object is already in the list and held here, so the hook may take and drop references
  // without freeing it.
  if (OnNewObject) OnNewObject(*this, object.get());
  return object;
}

void TJObjectFactory::Add(TJObject* object) {
  // Linking an object a second time would break the chain and the count.
  if (!object || object->adopted_) return;
  object->factory_ = this;
  object->adopted_ = true;
  object->prev_ = last_;
  object->next_ = nullptr;
  if (last_) last_->next_ = object; else first_ = object;
  last_ = object;
  ++count_;
}

void TJObjectFactory::Unlink(TJObject* object) noexcept {
  // Clear switches this flag off for the objects it is deleting, so a call for one of them returns
  // here and leaves the next_ chain that Clear is walking intact.
  if (!object->adopted_) return;
  if (object->prev_) object->prev_->next_ = object->next_; else first_ = object->next_;
  if (object->next_) object->next_->prev_ = object->prev_; else last_ = object->prev_;
  object->prev_ = object->next_ = nullptr;
  object->adopted_ = false;
  --count_;
}

void TJObjectFactory::Clear() {
  while (first_) {
    // Take the whole set out of the list first: every object in it is dying,
    // so the releases that follow neither free nor unlink any of them, and it
    // stays chained through next_ (clearing must not need memory: it also
    // runs when memory has run out).
    TJObject* dying = first_;
    for (TJObject* o = dying; o; o = o->next_) {
      o->dying_ = true;
      o->adopted_ = false;
      o->prev_ = nullptr;
    }
    first_ = last_ = nullptr;
    count_ = 0;
    // Every object drops its references before the first is deleted, so a release along a cycle
    // still reaches an existing object.
    for (TJObject* o = dying; o; o = o->next_) o->ReleaseReferences();
    while (dying) {
      TJObject* o = dying;
      // Read before the delete, which destroys the link.
      dying = o->next_;
      delete o;
    }
    // Objects made while the others were torn down (by a destructor) go in
    // another round.
  }
}

// TJObject, the base of every script object: a stack of member levels (one
// per registered class name), native methods registered once per class, a
// typed property table per class, and the member protocol the evaluator uses
// (HasKey, RemoveKey, GetValue, SetValue). Objects are made by and belong to
// a TJObjectFactory (engine/ecma_function.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/ecma_class.h"

// ---------------------------------------------------------------------------
// TJObject

// One member level: the entries stored on this object, and the methods of the
// class whose level it is. A class method counts as an entry of the level
// until this object removes or overwrites it; its function record is made the
// first time it is read.
struct TJMemberLevel {
  TJMemberLevel() { entries.MarkAsMembers(); }

  std::string className;  // the class name registered with the level; empty for the bottom one
  TJHash entries;
  const TJMethodTable* methods = nullptr;  // set with SetMethods

  void SetMethods(const TJMethodTable* table) noexcept {
    methods = table;
    TJMemberKeys::Changed();
    entries.NoteKeyChange();  // the level's names are its entries' and its methods'
  }

  bool Hides(int32_t slot) const noexcept {
    if (!state) return false;
    size_t word = static_cast<size_t>(slot) / 64;
    return word < state->hidden.size() && ((state->hidden[word] >> (slot % 64)) & 1u);
  }
  void Hide(int32_t slot);
  void HideAll();
  // The slot of a class method that this level still holds, or -1.
  int32_t MethodSlot(std::string_view name) const noexcept { return MethodSlot(name, TJHash::HashOf(name)); }
  int32_t MethodSlot(std::string_view name, uint32_t hash) const noexcept {
    if (!methods) return -1;
    int32_t slot = methods->Find(name, hash);
    return slot >= 0 && !Hides(slot) ? slot : -1;
  }
  // The same with a hint for the method table (see TJHash::Find).
  int32_t MethodSlot(std::string_view name, uint32_t hash, int32_t& hint) const noexcept {
    if (!methods) return -1;
    int32_t slot = methods->Find(name, hash, hint);
    return slot >= 0 && !Hides(slot) ? slot : -1;
  }
  // The record made for a method slot (owned by the object), or nullptr.
  TJFunction*& Record(int32_t slot);
  // The same without making room for it.
  TJFunction* MadeRecord(int32_t slot) const noexcept {
    return state && static_cast<size_t>(slot) < state->records.size() ? state->records[static_cast<size_t>(slot)]
                                                                       : nullptr;
  }

 private:
  // Per-object state of the class methods, made once one is read or hidden.
  struct TMethodState {
    std::vector<uint64_t> hidden;      // per slot: removed or overwritten on this object
    std::vector<TJFunction*> records;  // per slot: the record once made
  };
  TMethodState& State();
  std::unique_ptr<TMethodState> state;
};

// TJHashStack: an ordered list of member levels; level 0 is the top. A new
// stack holds one empty level. Get/Has/Remove/Keys here see the stored
// entries only; an object's class methods are resolved by the object.
class TJHashStack {
 public:
  TJHashStack();
  void Push(std::string className = std::string());
  void Pop();
  int32_t Count() const noexcept { return static_cast<int32_t>(levels_.size()); }
  // Level 0 is the top.
  TJMemberLevel& Level(int32_t index) { return levels_[levels_.size() - 1 - static_cast<size_t>(index)]; }
  const TJMemberLevel& Level(int32_t index) const {
    return levels_[levels_.size() - 1 - static_cast<size_t>(index)];
  }
  TJMemberLevel& Top() { return levels_.back(); }
  const TJMemberLevel& Top() const { return levels_.back(); }
  bool Get(std::string_view name, TJValue& out) const;
  bool Has(std::string_view name) const;
  bool Remove(std::string_view name);
  void Put(std::string_view name, const TJValue& value) { Top().entries.Put(name, value); }
  // Every name merged into one list sorted without regard to case, each once.
  std::vector<std::string> KeyList() const;
  // KeyList joined by CR LF, trimmed.
  std::string Keys() const;
  void Clear() { levels_.clear(); }

 protected:
  std::vector<TJMemberLevel> levels_;  // back() is the top
};

// The member stack of an object.
class TJHashMembers : public TJHashStack {};


// Where a member read found class methods last (TJObject::FindMember), for
// a few classes of objects: per class, the method tables of the levels from
// the top down to the one that holds the method, of which only that one has
// the name at all, and the method's slot. A table never changes once made,
// so an object with the same tables there and no stored entry of the name in
// those levels (which the same layouts tell at once) has the same method.
struct TJMethodHint {
  static constexpr int32_t kLevels = 4;
  static constexpr int32_t kWays = 4;
  struct Way {
    const TJMethodTable* tables[kLevels] = {};
    // The layouts of those levels' stored entries (see TJKeyLayout), none
    // of which has the name; 0, which no table has, for a level without one.
    uint64_t layouts[kLevels] = {};
    int32_t level = -1;  // -1 while unused
    int32_t slot = -1;
  };
  Way ways[kWays];
  int32_t next = 0;  // the way a new class takes when none is free
};

// The names for-in walks over a plain object (TJObject::KeptPropertyNames).
struct TJKeptNames {
  std::vector<TJValue> names;
  // Per name: the position of its entry in the top member level when it was
  // listed, or -1 (see TJHash::MarkRecent).
  std::vector<int32_t> topEntries;
};

class TJObject : public TJRefCounted {
 public:
  static const TJClassInfo Class;  // "Object": the six built-in methods

  // The factory (or none) the object will belong to; the factory adopts the
  // object once its constructor has finished (see TJObjectFactory::Make).
  // A plain object, as new Object() makes one.
  explicit TJObject(TJObjectFactory* factory = nullptr, const TJValueList* args = nullptr);
  // An object of the class: one member level per class from Object down to
  // cls, each holding its class's methods. The constructor of every class
  // passes its own Class here (or to its C++ base, which passes it on).
  TJObject(TJObjectFactory* factory, const TJClassInfo& cls);
  ~TJObject() override;

  // --- Member protocol (the evaluator's view of every object).
  virtual bool HasKey(std::string_view name);
  // HasKey, then on success GetValue in dot style, for a name whose hash is
  // known: the symbol tables' question to the current `this`. False (out
  // untouched) when the object has no such key. A class that overrides
  // HasKey overrides this too.
  // With a miss record, a miss of this object at the current epoch is
  // answered from it, and a new miss is written into it.
  virtual bool LookupKey(std::string_view name, uint32_t hash, TJValue& out, TJKeyMiss* miss = nullptr);
  virtual bool RemoveKey(std::string_view name);
  // Reads a member: property, then member levels from the top; a missing name
  // raises "EKeyError" in index style (o[k]) and "ENameError" otherwise.
  virtual void GetValue(std::string_view name, bool indexStyle, TJValue& out);
  // Writes a member: property, else (index style or an existing member) the
  // top level; otherwise "ENameError".
  virtual void SetValue(std::string_view name, const TJValue& value, bool indexStyle);

  // Index-style access with an integer key: the same as GetValue / SetValue
  // with the key's AsString in index style, for classes that read integer
  // names anyway (arrays), without formatting and re-reading the number.
  // False when the class has no such shortcut: the caller then uses the name.
  virtual bool GetIndexValue(int32_t index, TJValue& out);
  virtual bool SetIndexValue(int32_t index, const TJValue& value);
  // A wrapper of a primitive value that the engine made (a String for a
  // string value) takes another value, so that the engine can reuse it for
  // reads that only its value decides; false when the class cannot.
  virtual bool RewrapValue(const TJValue& primitive);

  // --- Name lists. The *Names forms are the sorted lists (for-in walks
  // GetPropertyNames); the *List forms are their CR LF texts.
  virtual void GetPropertyNames(std::vector<std::string>& names);
  // GetPropertyNames of a plain object as string values, kept until its
  // member keys change or a member turns into or from a function; nullptr
  // for other classes (their names may depend on anything). The list is
  // never changed once made, so a loop over it may change the object.
  std::shared_ptr<const TJKeptNames> KeptPropertyNames();
  // n when GetPropertyNames would give exactly "0" to n-1 in that order (an
  // array's indices), so that for-in makes them as it goes; -1 otherwise.
  virtual int32_t IndexNameCount() { return -1; }
  virtual void GetMethodNames(std::vector<std::string>& names);
  virtual std::string GetPropertyList();
  virtual std::string GetMethodList();

  // --- Conversions of a value of kind vtObject.
  virtual void ToString(const TJValue* argument, std::string& out);
  virtual int32_t ToInteger() { return 0; }
  virtual double ToNumber() { return 0.0; }
  virtual bool ToBoolean() { return true; }
  virtual uint8_t ToChar() { return 0; }
  virtual bool Equals(TJObject* other) { return other == this; }
  // The function that a call of the object itself runs (an automation
  // object's default member); false for an object that cannot be called.
  virtual bool DefaultMethod(TJValue& /*out*/) { return false; }

  // Called by the engine for every object a script creates by name with new,
  // before the host's new-object hook: objects that need the engine (match
  // events, debug output) connect themselves here.
  virtual void AttachToEngine(TJEngine& engine);

  // Drops every value this object holds. The factory calls it on each object
  // before deleting a whole set of them, so that objects referring to each
  // other can be torn down in any order. Classes that keep values of their
  // own (element lists, TJPtr members) override it and call the base.
  virtual void ReleaseReferences();

  // Removes every member value for which drop(value) is true; classes that
  // keep values of their own override it and call the base (an element list
  // sets such elements to undefined). The engine calls it on its permanent
  // objects before the run's objects are freed, so that a singleton never
  // keeps a value of an object that no longer exists.
  virtual void DropValues(const std::function<bool(const TJValue&)>& drop);

  // --- Registration.
  // A script class name: becomes the class name and gets a new member level
  // (the engine's instantiation of a script class).
  void RegisterName(std::string name);

  const std::string& GetClassName() const noexcept;
  // Every class name registered for this object, newest first.
  std::vector<std::string> ClassNames() const;
  const TJClassInfo& ClassInfo() const noexcept { return *classInfo_; }

  // --- Direct member access (no property handling, no existence check).
  void PutMember(std::string_view name, const TJValue& value);
  // The top member level's stored entries.
  TJHash& Members() { return members_.Top().entries; }
  TJHashMembers& MemberStack() { return members_; }
  // Empties every member level, the registered methods included.
  void ClearMembers();
  // Removes from the top level every entry whose value is not a function.
  void ClearDataMembers();
  // The value of a member found in the levels (no properties), binding
  // nothing; false when no level has it.
  bool FindMember(std::string_view name, TJValue& out);
  // The same for a name whose hash is known, trying first in each level the
  // entry at hint (where this caller found the name last); hint is updated.
  bool FindMember(std::string_view name, uint32_t hash, int32_t& hint, TJValue& out);
  // The same, trying first the method where this caller found the name
  // last (made and updated here).
  bool FindMember(std::string_view name, uint32_t hash, int32_t& hint, std::unique_ptr<TJMethodHint>& methodHint,
                  TJValue& out);
  // The record of the class method that FindMember with this method hint
  // finds without a search (made on first use), for a caller that calls it
  // rather than taking its value; nullptr when the hint does not hold for
  // this object, whatever FindMember would then find.
  TJFunction* HintedMethodRecord(std::string_view name, uint32_t hash, const std::unique_ptr<TJMethodHint>& methodHint);
  // An object of the plain class: no properties and the member protocol of
  // this class (a class that overrides it has class information of its
  // own), so GetValue in dot style is FindMember, and SetValue of a name
  // stored in the top level overwrites that entry.
  bool PlainMembers() const noexcept { return classInfo_ == &Class; }
  // GetValue in dot style is TJObject's: a property of the class, else
  // FindMember, else "ENameError" (TJClassInfo::SearchedDotReads, kept
  // here so that the member read needs no look at the class information).
  bool SearchedDotReads() const noexcept { return searchedDotReads_; }
  // The element list of a class whose index-style reads and writes of an
  // integer key inside the list (0 to Count-1) are plain reads and writes of
  // its elements that run no code; nullptr for other classes.
  TJValueList* IndexedElements() const noexcept { return indexedElements_; }
  // The member of the top level only (stored or class method).
  bool FindTopMember(std::string_view name, TJValue& out);

  // --- Ownership.
  TJObjectFactory* Factory() const noexcept { return factory_; }
  // The engine of the factory, or nullptr.
  TJEngine* Engine() const noexcept;
  // Where objects that this object's methods make belong (result arrays and
  // the like): the object's factory, except that objects of the engine's
  // permanent factory make theirs in the run factory, so that they live as
  // long as the run's other objects.
  TJObjectFactory* ResultFactory() const noexcept;
  // The records of this object's methods (and of methods it hands out).
  TJFunctionFactory& Functions();
  bool Dying() const noexcept { return dying_; }

 protected:
  void LastReferenceReleased() noexcept override;
  // For constructors of classes that store their integer-keyed values in a
  // list as IndexedElements describes.
  void SetIndexedElements(TJValueList* elements) noexcept { indexedElements_ = elements; }

 private:
  friend class TJObjectFactory;
  // Pushes a member level for each class from Object down to cls.
  void PushClassLevels(const TJClassInfo& cls);
  // The function value of a class method slot (its record made on first use).
  void MethodValue(TJMemberLevel& level, int32_t slot, TJValue& out);
  // The record of a class method slot, made on first use.
  TJFunction& MethodRecord(TJMemberLevel& level, int32_t slot) {
    // Fast path: the record made by an earlier read.
    if (TJFunction* made = level.MadeRecord(slot)) return *made;
    return MakeMethodRecord(level, slot);
  }
  TJFunction& MakeMethodRecord(TJMemberLevel& level, int32_t slot);
  // FindMember's search of the levels; a method found is noted in the hint
  // when one is given.
  [[gnu::noinline]] bool SearchMember(std::string_view name, uint32_t hash, int32_t& hint,
                                      std::unique_ptr<TJMethodHint>* methodHint, TJValue& out);
  // The method of a method hint when it holds for this object.
  [[gnu::always_inline]] inline bool HintedMethod(std::string_view name, uint32_t hash, const TJMethodHint& methodHint, TJValue& out);
  // The level and slot of that method, or nullptr. Without Search, a level
  // whose entries have another layout than when the method was found is
  // not searched: nullptr then, with unsure set.
  template <bool Search>
  [[gnu::always_inline]] inline TJMemberLevel* HintedLevel(std::string_view name, uint32_t hash,
                                                          const TJMethodHint& methodHint, int32_t& slot,
                                                          bool& unsure);
  // HintedMethodRecord for a hint that HintedLevel was unsure of.
  [[gnu::noinline]] TJFunction* SearchedMethodRecord(std::string_view name, uint32_t hash,
                                                     const TJMethodHint& methodHint);
  // Records in the hint the method found at level `found`, slot `slot`.
  void NoteMethod(std::string_view name, uint32_t hash, int32_t found, int32_t slot, TJMethodHint& methodHint) const;
  void HideMethod(TJMemberLevel& level, std::string_view name);

  // The methods of "Object".
  static const TJMethodEntry kMethods[];
  void HasKeyMethod(const TJValueList& args, TJValue& result);
  void RemoveKeyMethod(const TJValueList& args, TJValue& result);
  void ToStringMethod(const TJValueList& args, TJValue& result);
  void GetKeys(const TJValueList& args, TJValue& result);
  void GetProperties(const TJValueList& args, TJValue& result);
  void GetMethods(const TJValueList& args, TJValue& result);

  struct TNameCache;  // see KeptPropertyNames
  TJHashMembers members_;  // each level above the bottom one carries its class name
  const TJClassInfo* classInfo_ = &Class;
  TJObjectFactory* factory_;
  std::unique_ptr<TJFunctionFactory> functions_;
  TJValueList* indexedElements_ = nullptr;  // see IndexedElements
  // The factory's list of its objects; next_ also chains an object that is
  // no longer adopted into the set being freed (a clearing factory's or the
  // queue of objects whose last reference went), so freeing needs no memory.
  TJObject* prev_ = nullptr;
  TJObject* next_ = nullptr;
  bool adopted_ = false;  // linked into factory_'s list
  bool dying_ = false;    // its factory is deleting it
  bool searchedDotReads_;  // see SearchedDotReads
  std::unique_ptr<TNameCache> nameCache_;  // made by the first KeptPropertyNames
};

// The class information of T from what it declares (see TJClassDeclaration):
// T is made by JCreate<T> when it can be made from a factory and arguments,
// and its dot-style reads are TJObject's when T does not override GetValue.
template <typename T>
TJClassInfo JClass(const TJClassDeclaration& declaration) {
  static_assert(std::is_base_of_v<TJObject, T>, "a script class derives from TJObject");
  TJCreateRoutine create = nullptr;
  if constexpr (!std::is_abstract_v<T> && std::is_constructible_v<T, TJObjectFactory*, const TJValueList*>) {
    create = JCreate<T>;
  }
  constexpr bool ownGetValue = !std::is_same_v<decltype(&T::GetValue), decltype(&TJObject::GetValue)>;
  const TJClassInfo* parent = declaration.parent;
  if (!parent && !std::is_same_v<T, TJObject>) parent = &TJObject::Class;
  return TJClassInfo(declaration, parent, create, !ownGetValue || declaration.indexStyleGetValue);
}

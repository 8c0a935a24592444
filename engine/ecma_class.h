// What a C++ script class declares once: its native methods and typed
// properties, the adapters that turn member functions into table entries, the
// method table shared by every object of the class and TJClassInfo, which
// names the class, its base and how to make one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ecma_hash.h"
#include "engine/ecma_names.h"

// ---------------------------------------------------------------------------
// Native methods and typed properties, declared once per class.

// A native method: the object it was registered for, the arguments (possibly
// none) and the result, which arrives undefined. Failures raise EJThrow.
using TJNativeRoutine = void (*)(TJObject& self, const TJValueList& args, TJValue& result);

// A method of a class that wraps primitive values (TJEngine::SetWrapperClass)
// which reads nothing but the value may also be given as a routine on the
// value itself: it gives what the method gives on a wrapper of the value.
using TJValueMethodRoutine = void (*)(const TJValue& primitive, const TJValueList& args, TJValue& result);

struct TJMethodEntry {
  const char* name;
  TJNativeRoutine routine;
  TJValueMethodRoutine onValue = nullptr;  // see TJValueMethodRoutine
};

enum class TJPropertyType : uint8_t { Integer, Boolean, Double, String, Object, Dispatch };

// A property getter writes the value (for an Object property: leave it
// undefined when there is no object, then the name counts as no property). A
// setter receives the value already converted to the property's type.
using TJPropertyGetter = void (*)(TJObject& self, TJValue& value);
using TJPropertySetter = void (*)(TJObject& self, const TJValue& value);

struct TJPropertyEntry {
  const char* name;
  TJPropertyType type;
  TJPropertyGetter get;  // nullptr: set only
  TJPropertySetter set;  // nullptr: get only
};

// Adapters from member functions, so tables can name them directly:
//   {"join", JMethod<&TJArrayObject::Join>}  with  void Join(const TJValueList&, TJValue&);
//   {"length", TJPropertyType::Integer, JGetter<&TJArrayObject::GetLength>,
//    JSetter<&TJArrayObject::SetLength>}  with  void GetLength(TJValue&); void SetLength(const TJValue&);
namespace jobject_detail {
template <typename M>
struct MemberClass;
template <typename C, typename R, typename... A>
struct MemberClass<R (C::*)(A...)> {
  using type = C;
};
template <typename C, typename R, typename... A>
struct MemberClass<R (C::*)(A...) const> {
  using type = C;
};
}  // namespace jobject_detail

template <auto Method>
void JMethod(TJObject& self, const TJValueList& args, TJValue& result) {
  using C = typename jobject_detail::MemberClass<decltype(Method)>::type;
  (static_cast<C&>(self).*Method)(args, result);
}
template <auto Getter>
void JGetter(TJObject& self, TJValue& value) {
  using C = typename jobject_detail::MemberClass<decltype(Getter)>::type;
  (static_cast<C&>(self).*Getter)(value);
}
template <auto Setter>
void JSetter(TJObject& self, const TJValue& value) {
  using C = typename jobject_detail::MemberClass<decltype(Setter)>::type;
  (static_cast<C&>(self).*Setter)(value);
}

// Makes an object of a registered class; the factory adopts it afterwards.
using TJCreateRoutine = TJObject* (*)(TJObjectFactory* factory, const TJValueList* args);
template <typename T>
TJObject* JCreate(TJObjectFactory* factory, const TJValueList* args) {
  return new T(factory, args);
}

// A table of methods shared by every object of one class (or of one script
// class). Entries are found by name (case-sensitive) without allocating.
class TJMethodTable {
 public:
  struct Method {
    std::string name;
    TJNativeRoutine routine = nullptr;          // native methods
    const TJStatement* declaration = nullptr;  // methods of a script class
    TJValueMethodRoutine onValue = nullptr;    // see TJMethodEntry
  };
  TJMethodTable() = default;
  explicit TJMethodTable(std::span<const TJMethodEntry> natives);
  // Adds or replaces (a later method of the same name wins).
  void AddScriptMethod(std::string name, const TJStatement* declaration);

  int32_t Count() const noexcept { return static_cast<int32_t>(methods_.size()); }
  const Method& At(int32_t slot) const { return methods_[static_cast<size_t>(slot)]; }
  // The slot of the method, or -1.
  int32_t Find(std::string_view name) const noexcept { return Find(name, TJHash::HashOf(name)); }
  int32_t Find(std::string_view name, uint32_t hash) const noexcept;
  // The same, trying first the index entry at hint (see TJHash::Find).
  int32_t Find(std::string_view name, uint32_t hash, int32_t& hint) const noexcept {
    const TJValue* slot = index_.Find(name, hash, hint);
    return slot ? slot->IntegerValue() : -1;
  }

 private:
  std::vector<Method> methods_;
  TJHash index_;  // name -> slot
};

// What a C++ script class declares once, written where its tables are:
//   const TJClassInfo TJArrayObject::Class = JClass<TJArrayObject>({
//       .name = "Array",
//       .methods = kMethods,
//       .properties = kProperties,
//   });
// JClass (engine/ecma_object_model.h) adds what the C++ class itself tells:
// how to make one and whether it overrides GetValue. objects/README.md is
// the guide to writing a class.
class TJClassInfo;

// Reads a property of a primitive value without a wrapper, as an object of
// the class made around the value would read it: true, with the value in
// out, for every property of the class; false for any other name.
using TJValueReadRoutine = bool (*)(const TJValue& primitive, std::string_view name, TJValue& out);

struct TJClassDeclaration {
  // The script name: what new takes once the class is registered, and the
  // class name of its objects unless className says otherwise.
  const char* name = nullptr;
  // The class information of the C++ base class; none means TJObject's.
  // The parent's properties are seen by the class as well; its methods
  // belong to the parent's own member level.
  const TJClassInfo* parent = nullptr;
  std::span<const TJMethodEntry> methods = {};
  std::span<const TJPropertyEntry> properties = {};
  // The class name its objects carry (GetClassName, the "[...]" of the
  // default ToString) when it is not the script name.
  const char* className = nullptr;
  // A class whose GetValue override changes index-style reads (o[k]) only
  // says so: its dot-style reads (o.name) then stay TJObject's, which the
  // evaluator performs inline (see TJClassInfo::SearchedDotReads).
  bool indexStyleGetValue = false;
  // A class that wraps primitive values for the engine (see
  // TJEngine::SetWrapperClass) may read its properties from the value itself.
  TJValueReadRoutine valueReads = nullptr;
};

// The class-registration type, made by JClass from a TJClassDeclaration and
// shared by every object of the class.
class TJClassInfo {
 public:
  // searchedDotReads: see SearchedDotReads.
  TJClassInfo(const TJClassDeclaration& declaration, const TJClassInfo* parent, TJCreateRoutine create,
              bool searchedDotReads);
  TJClassInfo(const TJClassInfo&) = delete;
  TJClassInfo& operator=(const TJClassInfo&) = delete;
  ~TJClassInfo();

  // The script name.
  const char* Name() const noexcept { return name_.data(); }
  std::string_view NameView() const noexcept { return name_; }
  // The class name of the objects.
  const char* ClassName() const noexcept { return className_; }
  const TJClassInfo* Parent() const noexcept { return parent_; }
  TJCreateRoutine Creator() const noexcept { return create_; }
  // Dot-style reads of the class's objects are TJObject::GetValue's own: a
  // property of the class, else the member search, else "ENameError".
  bool SearchedDotReads() const noexcept { return searchedDotReads_; }
  // See TJValueReadRoutine; nullptr when the class has none.
  TJValueReadRoutine ValueReads() const noexcept { return valueReads_; }
  const TJMethodTable& Methods() const;
  // The property of this class or an ancestor, matched without regard to
  // case; nullptr when there is none.
  const TJPropertyEntry* FindProperty(std::string_view name) const;
  // The property names, sorted without regard to case, each once.
  const std::vector<std::string>& PropertyNames() const;

 private:
  struct Tables;
  const Tables& Built() const;  // built on first use (statics of other units may not exist before)

  std::string_view name_;  // of a string literal, so Name() is zero-terminated
  const char* className_;
  const TJClassInfo* parent_;
  std::span<const TJMethodEntry> methods_;
  std::span<const TJPropertyEntry> properties_;
  TJCreateRoutine create_;
  bool searchedDotReads_;
  TJValueReadRoutine valueReads_;
  mutable std::unique_ptr<Tables> owned_;
  mutable std::atomic<const Tables*> tables_{nullptr};
  mutable std::once_flag built_;
};

// Function records (TJFunction), the factories that own them, and
// TJObjectFactory, which makes objects by class name and owns them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ecma_object_model.h"
#include "platform/dispatch_ptr.h"

// ---------------------------------------------------------------------------
// Function records

enum TJFunctionKind : uint8_t {
  fkScript = 0,
  fkNative = 1,
  fkActiveX = 2,
  fkClass = 3,
  fkNamespace = 4,
  fkDll = 5,
};

// A member of an automation object.
struct TJActiveXMethod {
  platform::DispatchPtr Dispatch;
  int32_t DispId = 0;
  int32_t InvokeKind = 0;  // 0 method, 1 property read, 2 property write
  std::string Name;        // the member name, for error messages
};

// Calls a function of the automation or DLL kinds; set by the object that
// makes such records.
using TJForeignCall = void (*)(TJFunction& function, const TJValueList& args, TJValue& result);

class TJSymbolTable;

// The record behind every function value. Records of native methods, of
// script-class instance methods and of members an object hands out belong to
// their object: a value that refers to such a record keeps the object alive.
// Script function, class and namespace records belong to the engine's
// function factory until the next run.
class TJFunction {
 public:
  TJFunction() = default;
  TJFunction(const TJFunction& other);  // copies the fields, not the owner or the count
  TJFunction& operator=(const TJFunction&) = delete;
  ~TJFunction();

  TJFunctionKind Kind = fkScript;
  const TJStatement* Params = nullptr;  // script functions: first parameter node
  TJActiveXMethod ActiveXMethod;
  const void* DynaDeclare = nullptr;    // DLL functions: the declaration, owned by its object
  TJForeignCall ForeignCall = nullptr;  // fkActiveX, fkDll
  std::string NamespaceName;            // script functions: the table calls run in
  // fkScript: the declaration (skFunction); fkClass: the class statement
  // (skClass); fkNamespace: the TJSymbolTable.
  const void* Declaration = nullptr;
  TJNativeRoutine NativeRoutine = nullptr;
  TJObject* NativeObject = nullptr;  // the object the routine was registered for

  // The `this` of a script function; the owner of an automation member. Held
  // with a reference, except when it is the record's own owner.
  TJObject* BoundObject() const noexcept { return bound_; }
  void SetBoundObject(TJObject* object) noexcept;

  TJObject* Owner() const noexcept { return owner_; }
  const TJStatement* DeclarationStatement() const noexcept {
    return static_cast<const TJStatement*>(Declaration);
  }
  TJSymbolTable* NamespaceTable() const noexcept {
    return Kind == fkNamespace ? static_cast<TJSymbolTable*>(const_cast<void*>(Declaration)) : nullptr;
  }
  // fkClass: the methods every instance of the script class gets, built by
  // the engine when the class declaration runs.
  std::unique_ptr<TJMethodTable> ClassMethods;

  // A value's reference: forwarded to the owning object when there is one.
  void AddRef() noexcept {
    if (owner_) owner_->AddRef(); else ++refCount_;
  }
  void Release() noexcept {
    if (owner_) owner_->Release(); else --refCount_;
  }

  // The identity text that follows "function" when the value is printed.
  std::string IdentityText() const;
  // Whether two records call the same thing (the identity of ===).
  bool SameAs(const TJFunction& other) const;

 private:
  friend class TJFunctionFactory;

  TJObject* bound_ = nullptr;
  TJObject* owner_ = nullptr;
  int32_t refCount_ = 0;  // only for records without an owner; informative
};

// Owns function records. An object's own factory makes records that belong
// to that object (see TJFunction).
class TJFunctionFactory {
 public:
  explicit TJFunctionFactory(TJObject* owner = nullptr) : owner_(owner) {}
  TJFunctionFactory(const TJFunctionFactory&) = delete;
  TJFunctionFactory& operator=(const TJFunctionFactory&) = delete;
  ~TJFunctionFactory() { Clear(); }

  // Copies the record into a new one owned here; the value refers to it.
  TJFunction* AddFunction(const TJFunction& record, TJValue& value);
  TJFunction* AddFunction(const TJFunction& record);
  // A new empty record owned here, for a caller that fills in its fields
  // (no copy of a prepared record).
  TJFunction* AddEmptyFunction();
  // Frees every record, the newest first.
  void Clear();
  // Drops the bound objects of every record (first phase of clearing the
  // engine's records together with its objects).
  void ReleaseBoundObjects();
  int32_t Count() const noexcept { return count_; }

 private:
  // Records are placed in blocks of kBlockSize: an object's first method
  // records take one allocation rather than one each.
  static constexpr int32_t kBlockSize = 8;
  // A new record in the next free place (a copy of copy, or empty).
  TJFunction* Place(const TJFunction* copy);
  TJFunction* At(int32_t index) const noexcept {
    return blocks_[static_cast<size_t>(index / kBlockSize)] + index % kBlockSize;
  }

  TJObject* owner_;
  std::vector<TJFunction*> blocks_;  // storage for kBlockSize records each, the oldest first
  int32_t count_ = 0;                // records made, in order through the blocks
};

// ---------------------------------------------------------------------------
// TJObjectFactory: makes objects by class name and owns them. An object it
// owns is freed as soon as no value refers to it any more (and with all the
// others when the factory is cleared).

class TJObjectFactory {
 public:
  using TNewObjectHook = std::function<void(TJObjectFactory& factory, TJObject* object)>;

  explicit TJObjectFactory(TJEngine* engine = nullptr);
  TJObjectFactory(const TJObjectFactory&) = delete;
  TJObjectFactory& operator=(const TJObjectFactory&) = delete;
  ~TJObjectFactory();

  TJEngine* Engine() const noexcept { return engine_; }

  // Registers the class under its script name (a later class of the same
  // name replaces it).
  void RegisterClass(const TJClassInfo& cls);
  bool HasClass(std::string_view name) const;
  const TJClassInfo* FindClass(std::string_view name) const;
  // The names of the registered classes, in no particular order.
  std::vector<std::string> ClassNames() const;
  // Makes the registered class (a plain TJObject for an unknown name) with
  // the arguments, then calls the new-object hook. The result holds the new
  // object: it is freed when that reference goes unless a value took it.
  TJPtr<TJObject> CreateObject(std::string_view name, const TJValueList* args);
  // The same for a class already found by name.
  TJPtr<TJObject> CreateObject(const TJClassInfo& cls, const TJValueList* args);
  // The same without the hook (objects the engine makes itself).
  TJPtr<TJObject> MakeObject(const TJClassInfo& cls, const TJValueList* args);
  // Makes a T directly: factory.Make<TJArrayObject>(args).
  template <typename T, typename... A>
  TJPtr<T> Make(A&&... args) {
    auto object = std::make_unique<T>(this, std::forward<A>(args)...);
    TJPtr<T> held(object.get());
    Add(object.release());
    return held;
  }
  // Adopts an object (made for this factory and not yet owned).
  void Add(TJObject* object);
  // Frees every object, also those still referenced or in cycles: first
  // every one is marked dying and drops its values, then all are deleted.
  void Clear();
  int32_t Count() const noexcept { return count_; }
  // Visits every object, holding each while f runs, so that f may drop the
  // last reference to any object, the visited one included.
  template <typename F>
  void ForEach(F f) const {
    for (TJPtr<TJObject> o(first_); o; o = TJPtr<TJObject>(o->next_)) f(o.get());
  }

  TNewObjectHook OnNewObject;
  // Where the methods of this factory's objects make new objects (see
  // TJObject::ResultFactory); nullptr means this factory.
  TJObjectFactory* ResultFactory = nullptr;

 private:
  friend class TJObject;
  void Unlink(TJObject* object) noexcept;

  TJEngine* engine_;
  TJHash classes_;  // name -> index into classList_
  std::vector<const TJClassInfo*> classList_;
  // The last name FindClass found and its class: a loop that makes objects
  // asks for the same class again and again.
  mutable std::string lastFoundName_;
  mutable const TJClassInfo* lastFound_ = nullptr;
  TJObject* first_ = nullptr;
  TJObject* last_ = nullptr;
  int32_t count_ = 0;
};

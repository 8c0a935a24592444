// Script values, the base of script objects, and the engine's exceptions.
//
// TJValue is the one value type of the language. It is a small tagged record
// copied by value: strings are shared by reference count, objects and function
// records are kept alive by the values that refer to them (an object that no
// value can reach any more is freed during the run; cycles stay until their
// factory is cleared), and dispatch interfaces are reference counted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/automation.h"

class TJObject;
class TJFunction;

enum TJValueType : uint8_t {
  vtUndefined = 0,
  vtNull = 1,
  vtInteger = 2,
  vtDouble = 3,
  vtString = 4,
  vtObject = 5,
  vtBool = 6,
  vtFunction = 7,
  vtInfinity = 8,
  vtNaN = 9,
  vtDispatch = 10,
};

// Intrusive reference count shared by objects and function records. A value
// holds one reference; when the last one goes, LastReferenceReleased decides
// what happens (an object owned by a factory is freed, a pinned one stays).
class TJRefCounted {
 public:
  void AddRef() noexcept { ++refCount_; }
  void Release() noexcept {
    if (--refCount_ == 0) LastReferenceReleased();
  }
  int32_t RefCount() const noexcept { return refCount_; }

 protected:
  TJRefCounted() = default;
  TJRefCounted(const TJRefCounted&) = delete;
  TJRefCounted& operator=(const TJRefCounted&) = delete;
  virtual ~TJRefCounted() = default;
  virtual void LastReferenceReleased() noexcept = 0;

 private:
  int32_t refCount_ = 0;
};

// The text of a string value: one heap block shared by every copy.
struct TJStringRep {
  int32_t refCount = 1;
  std::string text;
  explicit TJStringRep(std::string t) : text(std::move(t)) {}
};

class TJValue {
 public:
  TJValue() noexcept : kind_(vtUndefined) { payload_.word = 0; }
  TJValue(const TJValue& other) noexcept : kind_(other.kind_), payload_(other.payload_) { Retain(); }
  TJValue(TJValue&& other) noexcept : kind_(other.kind_), payload_(other.payload_) {
    other.kind_ = vtUndefined;
    other.payload_.word = 0;
  }
  TJValue& operator=(const TJValue& other) noexcept {
    if (this != &other) {
      TJValue copy(other);
      Swap(copy);
    }
    return *this;
  }
  TJValue& operator=(TJValue&& other) noexcept {
    if (this != &other) {
      TJValue moved(std::move(other));
      Swap(moved);
    }
    return *this;
  }
  ~TJValue() { Drop(); }

  // Convenience constructors for the common kinds.
  static TJValue Integer(int32_t v) { TJValue r; r.SetInteger(v); return r; }
  static TJValue Double(double v) { TJValue r; r.SetDouble(v); return r; }
  static TJValue String(std::string v) { TJValue r; r.SetString(std::move(v)); return r; }
  static TJValue Bool(bool v) { TJValue r; r.SetBool(v); return r; }
  static TJValue Object(TJObject* v) { TJValue r; r.SetObject(v); return r; }
  static TJValue Null() { TJValue r; r.SetNull(); return r; }

  TJValueType Kind() const noexcept { return kind_; }

  // Setters: each writes the kind and that kind's payload.
  void SetUndefined() noexcept { Reset(vtUndefined); payload_.word = 0; }
  void SetNull() noexcept { Reset(vtNull); payload_.word = 0; }
  void SetInteger(int32_t v) noexcept { Reset(vtInteger); payload_.integer = v; }
  // A double outside the finite range is never stored: infinities become
  // vtInfinity with their sign and a NaN becomes vtNaN.
  void SetDouble(double v) noexcept;
  void SetString(std::string v);
  void SetString(std::string_view v) { SetString(std::string(v)); }
  void SetString(const char* v) { SetString(std::string(v)); }
  void SetObject(TJObject* object) noexcept;
  void SetBool(bool v) noexcept { Reset(vtBool); payload_.word = 0; payload_.boolean = v; }
  void SetFunction(TJFunction* function) noexcept;
  void SetInfinity(bool negative) noexcept { Reset(vtInfinity); payload_.word = 0; payload_.negative = negative; }
  void SetNaN() noexcept { Reset(vtNaN); payload_.word = 0; }
  void SetDispatch(platform::IDispatch* dispatch) noexcept;

  // Kind tests.
  bool IsUndefined() const noexcept { return kind_ == vtUndefined; }
  bool IsNull() const noexcept { return kind_ == vtNull; }
  bool IsInteger() const noexcept { return kind_ == vtInteger; }
  bool IsDouble() const noexcept { return kind_ == vtDouble; }
  bool IsString() const noexcept { return kind_ == vtString; }
  bool IsObject() const noexcept { return kind_ == vtObject; }
  bool IsBool() const noexcept { return kind_ == vtBool; }
  bool IsFunction() const noexcept { return kind_ == vtFunction; }
  bool IsInfinity() const noexcept { return kind_ == vtInfinity; }
  bool IsDispatch() const noexcept { return kind_ == vtDispatch; }

  // Direct payload access; each is meaningful only for its own kind.
  int32_t IntegerValue() const noexcept { return payload_.integer; }
  double DoubleValue() const noexcept { return payload_.number; }
  bool BoolValue() const noexcept { return payload_.boolean; }
  bool InfinityNegative() const noexcept { return payload_.negative; }
  // The text of a vtString value (the empty text for every other kind).
  const std::string& StringValue() const noexcept;
  TJObject* ObjectValue() const noexcept { return kind_ == vtObject ? payload_.object : nullptr; }
  TJFunction* FunctionValue() const noexcept { return kind_ == vtFunction ? payload_.function : nullptr; }
  platform::IDispatch* DispatchValue() const noexcept { return kind_ == vtDispatch ? payload_.dispatch : nullptr; }

  // Appends to a string value in place when no other value shares its text;
  // a value of another kind becomes the string of AsString followed by text.
  void AppendString(std::string_view text);

  // Conversions; none raises an error of its own.
  std::string AsString() const;
  int32_t AsInteger() const;
  double AsDouble() const;
  float AsSingle() const { return static_cast<float>(AsDouble()); }
  bool AsBool() const;
  uint8_t AsChar() const;
  platform::DispatchPtr AsDispatch() const;
  bool IsNumeric() const;
  bool IsNaN() const { return !IsNumeric(); }

  void Swap(TJValue& other) noexcept {
    std::swap(kind_, other.kind_);
    std::swap(payload_, other.payload_);
  }

 private:
  static constexpr unsigned kCountedKinds =
      (1u << vtString) | (1u << vtObject) | (1u << vtFunction) | (1u << vtDispatch);
  bool Counted() const noexcept { return (kCountedKinds >> kind_) & 1u; }
  void Retain() const noexcept {
    if (Counted()) RetainSlow();
  }
  void Drop() noexcept {
    if (Counted()) DropSlow();
  }
  void Reset(TJValueType kind) noexcept {
    Drop();
    kind_ = kind;
  }
  void RetainSlow() const noexcept;
  void DropSlow() noexcept;

  TJValueType kind_;
  union Payload {
    int64_t word;
    int32_t integer;
    double number;
    bool boolean;
    bool negative;
    TJStringRep* string;
    TJObject* object;
    TJFunction* function;
    platform::IDispatch* dispatch;
  } payload_;
};

// Both values exist and have the same kind.
inline bool SameKind(const TJValue& a, const TJValue& b) { return a.Kind() == b.Kind(); }

// The name that the typeof operator gives.
std::string TypeOfValue(const TJValue& value);

// Both are function values whose records call the same thing.
bool SameFunction(const TJValue& a, const TJValue& b);

// Rounds a double to the nearest integer (ties to even) and wraps it into 32
// bits; the conversion of every double to an integer goes through here.
int32_t DoubleToInt32(double value);

class TJValueList;

// The base of every script object. Objects are owned by the factory that made
// them; values keep them alive with references, and the factory frees an
// object once its last reference is gone (or when the factory is cleared).
class TJObject : public TJRefCounted {
 public:
  ~TJObject() override = default;

  // The conversions of a value of kind vtObject.
  virtual void ToString(const TJValue* argument, std::string& out);
  virtual int32_t ToInteger() { return 0; }
  virtual double ToNumber() { return 0.0; }
  virtual bool ToBoolean() { return true; }
  virtual uint8_t ToChar() { return 0; }
  virtual bool Equals(TJObject* other) { return other == this; }

  std::string GetClassName() const;

 protected:
  void LastReferenceReleased() noexcept override {}
};

// The record behind every function value.
class TJFunction : public TJRefCounted {
 public:
  // The identity text that follows "function" when the value is printed.
  std::string IdentityText() const;
  // Whether two records call the same thing (the identity of ===).
  bool SameAs(const TJFunction& other) const;

 protected:
  void LastReferenceReleased() noexcept override {}
};

// Exceptions. Every script-visible error is an EJThrow; control flow travels
// as the other descendants of EJException.
class EJException {
 public:
  explicit EJException(std::string message) : message_(std::move(message)) {}
  virtual ~EJException() = default;
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

class EJAbort : public EJException {
 public:
  EJAbort() : EJException("script abort") {}
};

class EJBreak : public EJException {
 public:
  EJBreak() : EJException("break") {}
};

class EJContinue : public EJException {
 public:
  EJContinue() : EJException("continue") {}
};

class EJReturn : public EJException {
 public:
  explicit EJReturn(TJValue value) : EJException("return"), value_(std::move(value)) {}
  const TJValue& Value() const noexcept { return value_; }

 private:
  TJValue value_;
};

class EJExit : public EJException {
 public:
  explicit EJExit(int32_t status) : EJException(""), status_(status) {}
  int32_t Status() const noexcept { return status_; }

 private:
  int32_t status_;
};

class EJThrow : public EJException {
 public:
  EJThrow(std::string errorClass, std::string message, TJValue value = TJValue())
      : EJException(errorClass), errorClass_(std::move(errorClass)), text_(std::move(message)),
        value_(std::move(value)) {}
  const std::string& ErrorClass() const noexcept { return errorClass_; }
  const std::string& Text() const noexcept { return text_; }
  const TJValue& Value() const noexcept { return value_; }

 private:
  std::string errorClass_;
  std::string text_;
  TJValue value_;
};

class EJSyntaxError : public EJException {
 public:
  using EJException::EJException;
};

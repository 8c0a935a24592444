// The dispatch interface of an automation object and a counted reference to
// it. Code that only carries interfaces (the engine's function records) needs
// no more than this; the variants and type information that calls through
// the interface exchange are in platform/automation.h.
//
// Everything here is defined in the header: an in-process server, a shared
// library built apart from the program, implements the interface from the
// headers alone (platform/automation_server.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct Variant;
struct TypeInfo;

// An automation object. It is reference counted: it starts with no reference,
// AddRef and Release count them (DispatchPtr does so), and the last Release
// deletes it.
class IDispatch {
 public:
  IDispatch(const IDispatch&) = delete;
  IDispatch& operator=(const IDispatch&) = delete;

  void AddRef() noexcept { ++references_; }
  void Release() noexcept {
    if (--references_ == 0) delete this;
  }
  long References() const noexcept { return references_; }

  // The member id of a member name; false when the object has no such member.
  virtual bool GetIDsOfNames(const std::u16string& name, int32_t& id) = 0;

  // Calls, reads or writes the member (flags: DISPATCH_METHOD and so on).
  // args holds the arguments in reverse order, the last argument first, as
  // the object receives them; for DISPATCH_PROPERTYPUT args[0] is the value
  // assigned (the argument named DISPID_PROPERTYPUT) and the rest are the
  // index arguments. result, when given, receives the member's value. On
  // failure the object returns false and may describe the fault in error
  // (UTF-8 text).
  virtual bool Invoke(int32_t id, unsigned flags, std::vector<Variant>& args, Variant* result,
                      std::string* error) = 0;

  // Fills info and returns true when the object has type information.
  virtual bool GetTypeInfo(TypeInfo& /*info*/) { return false; }

 protected:
  IDispatch() = default;
  virtual ~IDispatch() = default;

 private:
  long references_ = 0;
};

// Owns one reference to a dispatch object; copying adds a reference.
class DispatchPtr {
 public:
  DispatchPtr() = default;
  // Takes a reference of its own: DispatchPtr(new Server) holds the only one.
  explicit DispatchPtr(IDispatch* object) : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  DispatchPtr(const DispatchPtr& other) : DispatchPtr(other.object_) {}
  DispatchPtr(DispatchPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  DispatchPtr& operator=(DispatchPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~DispatchPtr() {
    if (object_ != nullptr) object_->Release();
  }

  IDispatch* get() const { return object_; }
  IDispatch* operator->() const { return object_; }
  IDispatch& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  friend bool operator==(const DispatchPtr& a, const DispatchPtr& b) { return a.object_ == b.object_; }

 private:
  IDispatch* object_ = nullptr;
};

}  // namespace platform

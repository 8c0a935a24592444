// A counted reference to an automation object's dispatch interface, for code
// that carries one without calling it (the engine's function records); the
// interface and everything done through it are in platform/automation.h.
#pragma once

#include <utility>

namespace platform {

class IDispatch;

// Owns one reference to a dispatch object; copying adds a reference.
class DispatchPtr {
 public:
  DispatchPtr() = default;
  // Takes a reference of its own: DispatchPtr(new Server) holds the only one.
  explicit DispatchPtr(IDispatch* object);
  DispatchPtr(const DispatchPtr& other);
  DispatchPtr(DispatchPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  DispatchPtr& operator=(DispatchPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~DispatchPtr();

  IDispatch* get() const { return object_; }
  IDispatch* operator->() const { return object_; }
  IDispatch& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  friend bool operator==(const DispatchPtr& a, const DispatchPtr& b) { return a.object_ == b.object_; }

 private:
  IDispatch* object_ = nullptr;
};

}  // namespace platform

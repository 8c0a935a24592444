// What an automation server is made of: the one entry point of an in-process
// server (a shared library that the class table loads, see
// platform/automation.h), and TDispatchObject, a base that answers name
// lookups, type information and the invoke kinds from a table of members.
//
// A server includes this header and nothing else of the program: every
// part of the interface it uses is defined in the headers. It must be built
// with the same C++ compiler and standard library as the program, since
// variants carry standard strings and vectors across the boundary.
//
// A server library defines the entry point once:
//
//   JVS_AUTOMATION_EXPORT platform::IDispatch* jvs_create_object(const char* progId, unsigned version) {
//     if (version != JVS_AUTOMATION_VERSION) return nullptr;
//     if (std::string_view(progId) == "Example.Counter") return new Counter;
//     return nullptr;
//   }
//
// It returns a new object without taking a reference (the program takes
// the first one), or nullptr for an identifier it does not serve. The
// identifier is as the script wrote it: compare it ignoring ASCII case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation.h"

// The version of the interface this header describes; the program passes it
// to the entry point, and a server built for another version makes nothing.
#define JVS_AUTOMATION_VERSION 1u

#define JVS_AUTOMATION_EXPORT extern "C" __attribute__((visibility("default")))

// The entry point's name and type, as the program looks it up.
#define JVS_AUTOMATION_ENTRY "jvs_create_object"
extern "C" {
using TJvsCreateObject = platform::IDispatch* (*)(const char* progId, unsigned version);
}

namespace platform {

// Whether two member names are the same, ignoring ASCII case (as automation
// names are compared).
inline bool SameMemberName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + (u'a' - u'A'));
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + (u'a' - u'A'));
    if (x != y) return false;
  }
  return true;
}

// One invoke as a member handler sees it: the arguments in the order the
// caller wrote them, the value of a put apart from its index arguments.
class TInvocation {
 public:
  TInvocation(unsigned flags, std::vector<Variant>& args, Variant* result, std::string* error)
      : flags_(flags), args_(args), result_(result), error_(error) {}

  unsigned Flags() const { return flags_; }
  bool IsPut() const { return flags_ == DISPATCH_PROPERTYPUT; }
  // The arguments, without the value of a put.
  size_t Count() const { return args_.size() - (IsPut() && !args_.empty() ? 1 : 0); }
  // The n-th argument from the first; an empty variant past the end.
  const Variant& Arg(size_t n) const { return n < Count() ? args_[args_.size() - 1 - n] : missing_; }
  // The value assigned by a put; empty for other kinds.
  const Variant& PutValue() const { return IsPut() && !args_.empty() ? args_[0] : missing_; }

  bool Return(Variant value) {
    if (result_) *result_ = std::move(value);
    return true;
  }
  // Describes the failure; the handler returns what this returns.
  bool Fail(std::string message) {
    if (error_) *error_ = std::move(message);
    return false;
  }

 private:
  // Not a static: a static of an inline function is a unique symbol, and a
  // library that has one is never unloaded.
  const Variant missing_;
  unsigned flags_;
  std::vector<Variant>& args_;
  Variant* result_;
  std::string* error_;
};

// The base of a server's object class T: members from a table, each with the
// invoke kinds it answers (INVOKE_FUNC for a call, INVOKE_PROPERTYGET for a
// read, INVOKE_PROPERTYPUT for a write; the same bits as the DISPATCH_ flags)
// and a handler. A member's id is its place in the table plus one. A class
// with members that the table cannot name (the columns of a result) answers
// them in the Extra functions.
template <typename T>
class TDispatchObject : public IDispatch {
 public:
  using Handler = bool (T::*)(TInvocation& call);
  struct Member {
    std::u16string_view name;
    unsigned kinds;      // INVOKE_ bits
    int parameters;      // the arguments of a call or a read (the index count of a property)
    Handler handler;
  };

  bool GetIDsOfNames(const std::u16string& name, int32_t& id) override {
    for (size_t i = 0; i < members_.size(); ++i) {
      if (SameMemberName(members_[i].name, name)) {
        id = static_cast<int32_t>(i + 1);
        return true;
      }
    }
    return FindExtra(name, id);
  }

  bool Invoke(int32_t id, unsigned flags, std::vector<Variant>& args, Variant* result,
              std::string* error) override {
    TInvocation call(flags, args, result, error);
    if (id < 1 || static_cast<size_t>(id) > members_.size()) return InvokeExtra(id, call);
    const Member& member = members_[static_cast<size_t>(id - 1)];
    if ((member.kinds & flags) == 0) {
      const char* what = flags == DISPATCH_PROPERTYPUT ? " cannot be assigned"
                         : flags == DISPATCH_PROPERTYGET ? " cannot be read"
                                                         : " cannot be called";
      return call.Fail(std::string(member.name.begin(), member.name.end()) + what);
    }
    return (static_cast<T*>(this)->*member.handler)(call);
  }

  bool GetTypeInfo(TypeInfo& info) override {
    for (size_t i = 0; i < members_.size(); ++i) {
      const Member& member = members_[i];
      const std::u16string name(member.name);
      const int32_t id = static_cast<int32_t>(i + 1);
      if (member.kinds & INVOKE_FUNC) info.functions.push_back({name, id, INVOKE_FUNC, member.parameters});
      if (member.kinds & INVOKE_PROPERTYGET) {
        info.functions.push_back({name, id, INVOKE_PROPERTYGET, member.parameters});
      }
      if (member.kinds & INVOKE_PROPERTYPUT) {
        info.functions.push_back({name, id, INVOKE_PROPERTYPUT, member.parameters + 1});
      }
    }
    DescribeExtra(info);
    return true;
  }

 protected:
  explicit TDispatchObject(std::span<const Member> members) : members_(members) {}

  // Members beyond the table: their ids must lie outside 1 to the table's size.
  virtual bool FindExtra(const std::u16string& /*name*/, int32_t& /*id*/) { return false; }
  virtual bool InvokeExtra(int32_t /*id*/, TInvocation& call) { return call.Fail("no such member"); }
  virtual void DescribeExtra(TypeInfo& /*info*/) {}

 private:
  std::span<const Member> members_;
};

}  // namespace platform

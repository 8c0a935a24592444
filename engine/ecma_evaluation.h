// What the evaluator's files share: small helpers of expression evaluation
// (engine/ecma_eval.cpp holds the evaluator, engine/ecma_routines.cpp the
// routines chosen per node).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/ecma_expr.h"
#include "engine/ecma_type.h"

namespace evaluation {

[[noreturn]] inline void RaiseName(std::string_view name) {
  RaiseError(TJErrorClass::ENameError, std::string(name));
}

// The item of a list link (or the expression itself when it is no link).
inline const TJExpr* LastItem(const TJExpr* list) {
  if (list && list->Kind == ekListLink) return list->Second;
  return list;
}

// Expression subtrees up to this height are evaluated without a stack check:
// their recursion is bounded by the height.
constexpr int32_t kUncheckedDepth = 24;

inline bool IsIdentifier(const TJExpr* node) { return node && node->Kind == ekIdentifier; }

// AsBool with the boolean case inline (conditions are mostly comparisons).
inline bool IsTrue(const TJValue& value) { return value.IsBool() ? value.BoolValue() : value.AsBool(); }

// Reads o.name (node.Second names the member) when the object's dot-style
// reads are the plain member search — a plain object, or a class whose
// dot-style reads are TJObject's (TJObject::SearchedDotReads), for a name
// that is no property of its class — searching with the
// name's hash from the entry where this node found the name last. False, with
// nothing read, for any other object. No code of the object runs.
[[gnu::always_inline]] inline bool ReadSearchedMember(TJObject& object, const TJExpr& node, TJValue& out) {
  const TJExpr& name = *node.Second;
  if (!object.PlainMembers() && !(object.SearchedDotReads() && !object.ClassInfo().FindProperty(name.Name))) {
    return false;
  }
  // The top level's entries, searched first by FindMember too, inline.
  if (const TJValue* stored = object.Members().Find(name.Name, name.Hash, node.MemberHint)) {
    out = *stored;
  } else if (!object.FindMember(name.Name, name.Hash, node.MemberHint, out)) {
    RaiseName(name.Name);
  }
  if (TJFunction* function = out.FunctionValue()) function->SetBoundObject(&object);
  return true;
}

// Writes o.name = value (target.Second names the member) when a plain
// object already stores the member in its top level, overwriting that entry;
// false, with nothing written, otherwise.
[[gnu::always_inline]] inline bool WriteStoredMember(TJObject& object, const TJExpr& target, const TJValue& value) {
  if (!object.PlainMembers()) return false;
  TJValue* stored = object.Members().Find(target.Second->Name, target.Second->Hash, target.MemberHint);
  if (!stored) return false;
  *stored = value;
  return true;
}

// The element list of an object whose element at the key is read and written
// in place (an integer key inside the list, see TJObject::IndexedElements),
// or nullptr.
inline TJValueList* ElementsInPlace(const TJObject& object, const TJValue* key) {
  TJValueList* elements = key && key->IsInteger() ? object.IndexedElements() : nullptr;
  if (!elements || key->IntegerValue() < 0 || key->IntegerValue() >= elements->Count()) return nullptr;
  return elements;
}

// ++ or -- on an integer variable in place, wrapping at 32 bits; out gets
// the value of the prefix or postfix form.
inline void StepInteger(TJValue& variable, bool increment, bool prefix, TJValue& out) {
  const int32_t previous = variable.IntegerValue();
  const uint32_t bits = static_cast<uint32_t>(previous);
  const int32_t changed = static_cast<int32_t>(increment ? bits + 1u : bits - 1u);  // wraps, no overflow
  variable.SetInteger(changed);
  out.SetInteger(prefix ? changed : previous);
}

}  // namespace evaluation

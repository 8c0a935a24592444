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

[[noreturn]] inline void RaiseName(std::string_view name) { throw EJThrow("ENameError", std::string(name)); }

// The item of a list link (or the expression itself when it is no link).
inline const TJExpr* LastItem(const TJExpr* list) {
  if (list && list->Kind == ekListLink) return list->Second;
  return list;
}

// Expression subtrees up to this height are evaluated without a stack check:
// their recursion is bounded by the height.
constexpr int32_t kUncheckedDepth = 24;

inline bool IsIdentifier(const TJExpr* node) { return node && node->Kind == ekIdentifier; }

// Reads o.name (node.Second names the member) when the object's dot-style
// reads are the plain member search — a plain object, or a class that keeps
// them so, for a name that is no property of its class — searching with the
// name's hash from the entry where this node found the name last. False, with
// nothing read, for any other object. No code of the object runs.
[[gnu::always_inline]] inline bool ReadSearchedMember(TJObject& object, const TJExpr& node, TJValue& out) {
  const TJExpr& name = *node.Second;
  if (!object.PlainMembers() && !(object.KeepsDotReads() && !object.ClassInfo().FindProperty(name.Name))) {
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

}  // namespace evaluation

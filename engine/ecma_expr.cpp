/*
 * Builds the expression nodes of the syntax tree and computes constant operations while doing so.
 * The factory's list owns each node and hands out raw pointers, which stay valid until Clear or
 * until a fold discards the node. Parents refer to their children without owning them. Children
 * must be complete before their parent is made, because the parent's depth is computed from theirs
 * once and not updated later.
 */
#include "engine/ecma_expr.h"

#include <algorithm>
#include <utility>

#include "engine/ecma_operators.h"

namespace {

int32_t DepthOf(const TJExpr* node) { return node ? node->Depth : 0; }

// The operations that constant folding computes with CompareOp.
bool IsFoldedComparison(uint8_t kind) {
  // The comparison kinds must stay contiguous, 47 to 54, for this range test to hold; the two
  // logical kinds, 42 and 43, lie outside it.
  return kind == ekLogicalOr || kind == ekLogicalAnd || (kind >= ekLess && kind <= ekStrictNotEqual);
}

}  // namespace

TJExpr* TJExprFactory::NewExpr() {
  nodes_.push_back(std::make_unique<TJExpr>());
  return nodes_.back().get();
}

TJExpr* TJExprFactory::MakeUnary(uint8_t kind, TJExpr* a) {
  TJExpr* node = NewExpr();
  node->Kind = kind;
  node->First = a;
  node->Depth = 1 + DepthOf(a);
  return node;
}

TJExpr* TJExprFactory::MakeBinary(uint8_t kind, TJExpr* a, TJExpr* b) {
  // With one node as both operands, discarding the right one would free the node being returned.
  if (IsConstantNode(a) && IsConstantNode(b) && a != b) {
    if (IsBinaryOpKind(kind)) {
      // The result replaces the left constant, so 2 + 3 leaves 5 in a and frees b, and a can fold
      // again with the next operand. If the operator throws, Discard is not reached and both nodes
      // stay owned.
      BinaryOp(kind, *a->Value, *b->Value, *a->Value);
      Discard(b);
      return a;
    }
    if (IsFoldedComparison(kind)) {
      CompareOp(kind, *a->Value, *b->Value, *a->Value);
      Discard(b);
      return a;
    }
  }
  TJExpr* node = NewExpr();
  node->Kind = kind;
  node->First = a;
  node->Second = b;
  node->Depth = 1 + std::max(DepthOf(a), DepthOf(b));
  return node;
}

TJExpr* TJExprFactory::MakeTernary(uint8_t kind, TJExpr* a, TJExpr* b, TJExpr* c) {
  TJExpr* node = NewExpr();
  node->Kind = kind;
  node->First = a;
  node->Second = b;
  node->Third = c;
  node->Depth = 1 + std::max({DepthOf(a), DepthOf(b), DepthOf(c)});
  return node;
}

TJExpr* TJExprFactory::MakeConstant(const TJValue& value) {
  TJExpr* node = NewExpr();
  node->Kind = ekConstant;
  node->Value = std::make_unique<TJValue>(value);
  return node;
}

TJExpr* TJExprFactory::MakeInteger(int32_t value) { return MakeConstant(TJValue::Integer(value)); }

TJExpr* TJExprFactory::MakeDouble(double value) { return MakeConstant(TJValue::Double(value)); }

TJExpr* TJExprFactory::MakeString(std::string value) {
  return MakeConstant(TJValue::String(std::move(value)));
}

TJExpr* TJExprFactory::MakeBool(bool value) { return MakeConstant(TJValue::Bool(value)); }

TJExpr* TJExprFactory::MakeNull() { return MakeConstant(TJValue::Null()); }

TJExpr* TJExprFactory::MakeNaN() {
  TJValue value;
  value.SetNaN();
  return MakeConstant(value);
}

TJExpr* TJExprFactory::MakeIdentifier(std::string name) {
  TJExpr* node = NewExpr();
  node->Kind = ekIdentifier;
  node->Name = std::move(name);
  // Hashes the node's own copy, since the parameter has just been moved from.
  node->Hash = TJHash::HashOf(node->Name);
  return node;
}

TJExpr* TJExprFactory::MakeThis() {
  TJExpr* node = NewExpr();
  node->Kind = ekThis;
  return node;
}

TJExpr* TJExprFactory::MakeListLink(TJExpr* previous, TJExpr* item) {
  TJExpr* node = NewExpr();
  node->Kind = ekListLink;
  node->First = previous;
  node->Second = item;
  // Only the item adds a level: three items of depth 1 give links of depth 2, 2 and 2, so a long
  // list does not count as a deep tree.
  node->Depth = std::max(DepthOf(previous), 1 + DepthOf(item));
  return node;
}

TJExpr* TJExprFactory::MakeProperty(TJExpr* name, TJExpr* value) {
  TJExpr* node = NewExpr();
  node->Kind = ekProperty;
  node->First = name;
  node->Second = value;
  node->Depth = 1 + std::max(DepthOf(name), DepthOf(value));
  return node;
}

TJExpr* TJExprFactory::MakeSuperMember(TJExpr* name) {
  TJExpr* node = NewExpr();
  node->Kind = ekSuperMember;
  // The name goes into Second; First stays null.
  node->Second = name;
  node->Depth = 1 + DepthOf(name);
  return node;
}

void TJExprFactory::Discard(TJExpr* node) {
  // The right operand of a fold is the node made last, since everything made
  // while it was parsed has been folded into it; the search is only a guard.
  auto it = std::find_if(nodes_.rbegin(), nodes_.rend(),
                         [node](const std::unique_ptr<TJExpr>& owned) { return owned.get() == node; });
  if (it == nodes_.rend()) return;
  // Swapping moves only the owning pointers, so the addresses of the other nodes remain valid,
  // though their order in the list may change.
  std::swap(*it, nodes_.back());
  nodes_.pop_back();
}

void TJExprFactory::Clear() { nodes_.clear(); }

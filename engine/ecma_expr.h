// Expression nodes of the syntax tree and the factory that owns them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ecma_type.h"

// Expression node kinds; the numbers are the contract between the parser and
// the evaluator.
enum TJExprKind : uint8_t {
  ekEmpty = 0,
  ekComma = 1,
  ekAdd = 2,
  ekSub = 3,
  ekDiv = 4,
  ekMul = 5,
  ekMod = 6,
  ekIntDiv = 7,
  ekAssign = 8,
  ekMulAssign = 9,
  ekDivAssign = 10,
  ekAddAssign = 11,
  ekSubAssign = 12,
  ekModAssign = 13,
  ekShlAssign = 14,
  ekShrAssign = 15,
  ekUShrAssign = 16,
  ekAndAssign = 17,
  ekXorAssign = 18,
  ekOrAssign = 19,
  ekConstant = 20,
  ekIdentifier = 21,
  ekPlus = 22,
  ekMinus = 23,
  ekThis = 24,
  ekMember = 25,
  ekIndex = 26,
  ekProperty = 27,
  ekSuperMember = 28,
  ekNew = 29,
  ekObjectLiteral = 30,
  ekArrayLiteral = 31,
  ekCall = 32,
  ekListLink = 33,
  ekPreInc = 34,
  ekPreDec = 35,
  ekPostInc = 36,
  ekPostDec = 37,
  ekDelete = 38,
  ekVoid = 39,
  ekTypeof = 40,
  ekNot = 41,
  ekLogicalOr = 42,
  ekLogicalAnd = 43,
  ekShl = 44,
  ekShr = 45,
  ekUShr = 46,
  ekLess = 47,
  ekGreater = 48,
  ekLessEqual = 49,
  ekGreaterEqual = 50,
  ekEqual = 51,
  ekNotEqual = 52,
  ekStrictEqual = 53,
  ekStrictNotEqual = 54,
  ekBitAnd = 55,
  ekBitXor = 56,
  ekBitOr = 57,
  ekBitNot = 58,
  ekConditional = 59,
};

// The variables a function's body can assign, each given a slot of the call's
// local level, so that identifier nodes of the body reach them by index. Names
// outside the layout still work: a local level keeps them by name.
struct TJFrameLayout {
  std::vector<std::string> Names;  // by slot
  std::vector<uint32_t> Hashes;    // TJHash::HashOf of each name
  // The slot of each parameter, by position (-1 for one without a name);
  // a call binds its arguments through them.
  std::vector<int32_t> ParamSlots;
  int32_t Params = 0;
  // The slot of the name, or -1.
  int32_t Find(std::string_view name, uint32_t hash) const noexcept {
    for (size_t slot = 0; slot < Names.size(); ++slot) {
      if (Hashes[slot] == hash && Names[slot] == name) return static_cast<int32_t>(slot);
    }
    return -1;
  }
  int32_t Count() const noexcept { return static_cast<int32_t>(Names.size()); }
};

class TJEvaluator;
class TJSymbolTable;
struct TJExpr;
struct TJStatement;

// Arithmetic over the numbers in variables of one frame layout (the value of
// an operator node, a comparison, or the values of a run of assignments to
// variables), compiled to straight-line code over a small register file,
// either all in doubles (+ - *) or all in integers (+ - * & | ^ << >> >>> %
// div, wrapping at 32 bits): the variables are loaded first (each once, every
// one checked to hold a number of the code's kind), then each step computes
// one operator (or places a constant) into a register of its own. A constant
// operand is read from the constants by the step itself. Nothing is stored
// until every value is known to be what the ordinary evaluation would give:
// a finite double, an integer quotient of a divisor other than 0 and -1.
// See engine/ecma_number_code.h.
struct TJNumberCode {
  static constexpr size_t kMaxRegisters = 64;
  enum TOp : uint8_t {
    // Doubles.
    kAdd,       // Left + Right
    kSub,       // Left - Right
    kMul,       // Left * Right
    kAddConst,  // Left + constant Right
    kSubConst,  // Left - constant Right
    kConstSub,  // constant Left - Right
    kMulConst,  // Left * constant Right
    kConst,     // constant Left
    kMulAdd,    // Left * Right + Third
    kMulSub,    // Left * Right - Third
    kSubMul,    // Third - Left * Right
    // Integers: Left op Right, then Left op constant Right.
    kIntAdd, kIntSub, kIntMul, kIntAnd, kIntOr, kIntXor, kIntShl, kIntShr, kIntMod, kIntDiv,
    kIntAddConst, kIntSubConst, kIntMulConst, kIntAndConst, kIntOrConst, kIntXorConst, kIntShlConst,
    kIntShrConst, kIntModConst, kIntDivConst,
    kIntConst,  // constant Left
  };
  struct TStep {
    TOp Op;
    uint8_t Target, Left, Right, Third;  // Target: the register after the last step's
  };
  struct TStore {
    int32_t Slot;
    uint8_t Register;
  };
  bool Integers = false;  // the kind of every value: integers, else doubles
  const TJFrameLayout* Layout = nullptr;
  std::vector<int32_t> Loads;  // register i holds the variable of slot Loads[i]
  std::vector<double> Constants;
  std::vector<int32_t> IntegerConstants;
  std::vector<TStep> Steps;
  std::vector<uint8_t> Finite;  // doubles: the registers whose values must be finite
  std::vector<TStore> Stores;   // assignments: each variable's last value
  uint8_t Result = 0;  // the register of the value (of a comparison: its left side)
  uint8_t Other = 0;   // a comparison's right side: a register, or a constant when OtherConstant
  bool OtherConstant = false;
  // The kind of the comparison (of a run: of the if statement that ends
  // it), ekEmpty for none; a run's last statement.
  uint8_t Comparison = 0;
  const TJStatement* Last = nullptr;
};

// How the evaluator computes one node. Every node starts with the routine that
// chooses the fitting one for its kind and operands on the first evaluation.
using TJEvalRoutine = void (*)(TJEvaluator& evaluator, const TJExpr& node, TJValue& out);
void EvaluateUnprepared(TJEvaluator& evaluator, const TJExpr& node, TJValue& out);
// How the evaluator decides a condition (whether the node's value is true),
// chosen on the first test like the node's routine.
using TJTestRoutine = bool (*)(TJEvaluator& evaluator, const TJExpr& node);
bool TestUnprepared(TJEvaluator& evaluator, const TJExpr& node);

struct TJExpr {
  mutable TJEvalRoutine Eval = &EvaluateUnprepared;
  mutable TJTestRoutine Test = &TestUnprepared;
  uint8_t Kind = ekEmpty;
  // Height of the tree below and including this node, not counting the length
  // of lists (a list link is as high as its highest item plus one). The parser
  // bounds it, since the evaluator walks the tree recursively.
  int32_t Depth = 1;
  TJExpr* First = nullptr;
  TJExpr* Second = nullptr;
  TJExpr* Third = nullptr;
  std::unique_ptr<TJValue> Value;  // constant nodes only
  std::string Name;                // identifier nodes only
  uint32_t Hash = 0;               // identifier nodes: TJHash::HashOf(Name), computed once
  // Identifier nodes: the entry index where the name was last found in a
  // table; a guess that every lookup checks before it trusts it.
  mutable int32_t SlotHint = -1;
  // Identifier nodes: the `this` object that lacked the name last time.
  mutable TJKeyMiss ThisMiss;
  // Identifier nodes: the globals (their id, see TJGlobalVariables) where
  // the name was found last, and its slot there.
  mutable uint64_t GlobalsId = 0;
  mutable int32_t GlobalSlot = -1;
  // Identifier nodes inside a function body: the body's layout and the
  // name's slot in it, -1 when the body never assigns the name (see
  // TJFrameLayout).
  mutable const TJFrameLayout* Layout = nullptr;
  mutable int32_t Slot = -1;
  // Member and index nodes: the entry index where the member was found last
  // (checked before it is trusted, like SlotHint). Call nodes of o.name(...):
  // the slot of the native method name in the method table of MethodClass
  // (MethodTable), -1 when that class has none (see the evaluator's method
  // calls).
  mutable int32_t MemberHint = -1;
  // Member nodes: the layout of the top member level where the member was
  // searched last, and where it was (see TJKeyLayout).
  mutable TJLayoutHint MemberLayout;
  mutable const void* MethodClass = nullptr;
  mutable const void* MethodTable = nullptr;
  // Member nodes: the class of the object the node read last and the
  // property of that class the name is (nullptr when it is none), found
  // once per class (see PropertyOf in the evaluator).
  mutable const void* PropertyClass = nullptr;
  mutable const void* Property = nullptr;
  // Member nodes: the class method found last (see TJMethodHint).
  mutable std::unique_ptr<TJMethodHint> MethodHint;
  // Member nodes read on string values: whether the member depends on the
  // text alone, and whether it is a property that the class reads from the
  // value itself, decided once for the string wrapper class named here.
  mutable const void* TextAloneClass = nullptr;
  mutable bool TextAlone = false;
  mutable bool ValueProperty = false;
  // ... and the slot of the method in that class's table when the member is
  // one of its methods, else -1.
  mutable int32_t TextMethodSlot = -1;
  // The root of arithmetic over numbers in variables (an operator tree, a
  // comparison, an assignment): its number code, and the ordinary routine,
  // taken when the code does not apply; how often it did not.
  mutable std::unique_ptr<TJNumberCode> Numbers;
  mutable TJEvalRoutine Ordinary = nullptr;
  mutable uint8_t NumberMisses = 0;
};

class TJExprFactory {
 public:
  TJExprFactory() = default;
  TJExprFactory(const TJExprFactory&) = delete;
  TJExprFactory& operator=(const TJExprFactory&) = delete;

  TJExpr* NewExpr();
  TJExpr* MakeUnary(uint8_t kind, TJExpr* a);
  // Folds two constant operands of an arithmetic, bit, logical or comparison
  // kind into the left constant; raises the operator's EJThrow on failure.
  TJExpr* MakeBinary(uint8_t kind, TJExpr* a, TJExpr* b);
  TJExpr* MakeTernary(uint8_t kind, TJExpr* a, TJExpr* b, TJExpr* c);
  TJExpr* MakeConstant(const TJValue& value);
  TJExpr* MakeInteger(int32_t value);
  TJExpr* MakeDouble(double value);
  TJExpr* MakeString(std::string value);
  TJExpr* MakeBool(bool value);
  TJExpr* MakeNull();
  TJExpr* MakeNaN();
  TJExpr* MakeIdentifier(std::string name);
  TJExpr* MakeThis();
  TJExpr* MakeListLink(TJExpr* previous, TJExpr* item);
  TJExpr* MakeProperty(TJExpr* name, TJExpr* value);
  TJExpr* MakeSuperMember(TJExpr* name);
  static bool IsConstantNode(const TJExpr* node) { return node && node->Kind == ekConstant; }
  static bool IsIdentifierNode(const TJExpr* node) { return node && node->Kind == ekIdentifier; }
  void Clear();
  size_t Count() const { return nodes_.size(); }

 private:
  // Frees one node that the factory made (the right operand of a fold).
  void Discard(TJExpr* node);

  std::vector<std::unique_ptr<TJExpr>> nodes_;
};

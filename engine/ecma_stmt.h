// Statement nodes of the syntax tree and the factory that owns them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ecma_expr.h"

enum TJStatementKind : uint8_t {
  skEmpty = 0,  // also the placeholder of a textual import and the slots of for / for-in
  skBlock = 1,
  skExpr = 2,
  skIf = 3,
  skWhile = 4,
  skFor = 5,
  skForIn = 6,
  skDoWhile = 7,
  skFunction = 8,
  skParam = 9,
  skClass = 10,
  skVarDecl = 11,
  skBreak = 12,
  skContinue = 13,
  skReturn = 14,
  skTry = 15,
  skCatch = 16,
  skFinally = 17,
  skThrow = 18,
  skWith = 19,
  skImport = 20,
  skVar = 21,
};

struct TJStatement {
  uint8_t Kind = skEmpty;
  TJExpr* Expr = nullptr;
  TJStatement* Prev = nullptr;
  TJStatement* Next = nullptr;
  TJStatement* Body = nullptr;
  TJStatement* Extra = nullptr;
  // Where the statement starts, for diagnostics: the name of the file it was
  // read from (owned by the parser; none for nodes made without one) and the
  // line there.
  const std::string* File = nullptr;
  int32_t Line = 0;
  // Function declarations: the slots of the body's variables, made by the
  // engine at the first call.
  mutable std::unique_ptr<TJFrameLayout> Layout;
  // Expression statements: whether the statements from here on run as one
  // number code (see engine/ecma_number_code.h), decided on the first
  // execution, that code, and how often it did not apply.
  enum TNumberRun : uint8_t { kUnprepared, kNumberRun, kNoNumberRun };
  mutable TNumberRun NumberRun = kUnprepared;
  mutable uint8_t NumberMisses = 0;
  mutable std::unique_ptr<TJNumberCode> Numbers;
};

class TJStatementFactory {
 public:
  explicit TJStatementFactory(TJExprFactory& exprFactory) : exprs_(exprFactory) {}
  TJStatementFactory(const TJStatementFactory&) = delete;
  TJStatementFactory& operator=(const TJStatementFactory&) = delete;

  TJStatement* NewStatement();
  static void LinkStatements(TJStatement* a, TJStatement* b);
  static TJStatement* FirstOf(TJStatement* statement);
  static TJStatement* LastOf(TJStatement* statement);

  TJStatement* MakeBlock(TJStatement* anyOfContent);
  TJStatement* MakeExprStatement(TJExpr* expr);
  TJStatement* MakeIf(TJExpr* condition, TJStatement* then, TJStatement* otherwise);
  TJStatement* MakeWhile(TJExpr* condition, TJStatement* body);
  TJStatement* MakeFor(TJExpr* init, TJExpr* condition, TJStatement* body, TJExpr* increment);
  TJStatement* MakeForIn(TJExpr* variable, TJExpr* object, TJStatement* body);
  TJStatement* MakeDoWhile(TJExpr* condition, TJStatement* body);
  TJStatement* MakeParam(TJStatement* previous, TJExpr* name);
  TJStatement* MakeFunction(TJExpr* name, TJStatement* lastParam, TJStatement* bodyBlock);
  TJStatement* MakeClass(TJExpr* name, TJExpr* base, TJStatement* firstMember);
  TJStatement* MakeVarDecl(TJExpr* name, TJExpr* initialiser);
  TJStatement* MakeBreak();
  TJStatement* MakeContinue();
  TJStatement* MakeReturn(TJExpr* value);
  TJStatement* MakeTry(TJStatement* body);
  TJStatement* MakeCatch(TJExpr* variable, TJStatement* body);
  TJStatement* MakeFinally(TJStatement* body);
  TJStatement* MakeThrow(TJExpr* value);
  TJStatement* MakeWith(TJExpr* object, TJStatement* body);
  TJStatement* MakeImport(TJExpr* moduleName, TJStatement* root);
  TJStatement* MakeVarStatement(TJStatement* firstDeclarator);
  void Clear();
  size_t Count() const { return statements_.size(); }

 private:
  TJExprFactory& exprs_;
  std::vector<std::unique_ptr<TJStatement>> statements_;
};

// The slots of a function declaration's variables; made (and its identifier
// nodes marked) on first use.
const TJFrameLayout& MakeFrameLayout(const TJStatement& function);
inline const TJFrameLayout& FrameLayoutOf(const TJStatement& function) {
  return function.Layout ? *function.Layout : MakeFrameLayout(function);
}

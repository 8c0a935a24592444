#include "engine/ecma_stmt.h"

TJStatement* TJStatementFactory::NewStatement() {
  statements_.push_back(std::make_unique<TJStatement>());
  return statements_.back().get();
}

void TJStatementFactory::LinkStatements(TJStatement* a, TJStatement* b) {
  if (a) a->Next = b;
  if (b) b->Prev = a;
}

TJStatement* TJStatementFactory::FirstOf(TJStatement* statement) {
  if (!statement) return nullptr;
  while (statement->Prev) statement = statement->Prev;
  return statement;
}

TJStatement* TJStatementFactory::LastOf(TJStatement* statement) {
  if (!statement) return nullptr;
  while (statement->Next) statement = statement->Next;
  return statement;
}

namespace {

TJStatement* Fill(TJStatement* statement, uint8_t kind, TJExpr* expr = nullptr,
                  TJStatement* body = nullptr, TJStatement* extra = nullptr) {
  statement->Kind = kind;
  statement->Expr = expr;
  statement->Body = body;
  statement->Extra = extra;
  return statement;
}

}  // namespace

TJStatement* TJStatementFactory::MakeBlock(TJStatement* anyOfContent) {
  return Fill(NewStatement(), skBlock, nullptr, FirstOf(anyOfContent));
}

TJStatement* TJStatementFactory::MakeExprStatement(TJExpr* expr) {
  return Fill(NewStatement(), skExpr, expr);
}

TJStatement* TJStatementFactory::MakeIf(TJExpr* condition, TJStatement* then, TJStatement* otherwise) {
  return Fill(NewStatement(), skIf, condition, then, otherwise);
}

TJStatement* TJStatementFactory::MakeWhile(TJExpr* condition, TJStatement* body) {
  return Fill(NewStatement(), skWhile, condition, body);
}

TJStatement* TJStatementFactory::MakeFor(TJExpr* init, TJExpr* condition, TJStatement* body,
                                         TJExpr* increment) {
  TJStatement* conditionSlot = Fill(NewStatement(), skEmpty, condition);
  TJStatement* incrementSlot = Fill(NewStatement(), skEmpty, increment);
  LinkStatements(conditionSlot, incrementSlot);
  return Fill(NewStatement(), skFor, init, body, conditionSlot);
}

TJStatement* TJStatementFactory::MakeForIn(TJExpr* variable, TJExpr* object, TJStatement* body) {
  TJStatement* objectSlot = Fill(NewStatement(), skEmpty, object);
  return Fill(NewStatement(), skForIn, variable, body, objectSlot);
}

TJStatement* TJStatementFactory::MakeDoWhile(TJExpr* condition, TJStatement* body) {
  return Fill(NewStatement(), skDoWhile, condition, body);
}

TJStatement* TJStatementFactory::MakeParam(TJStatement* previous, TJExpr* name) {
  TJStatement* param = Fill(NewStatement(), skParam, name);
  LinkStatements(previous, param);
  return param;
}

TJStatement* TJStatementFactory::MakeFunction(TJExpr* name, TJStatement* lastParam,
                                              TJStatement* bodyBlock) {
  // Every function ends with an implicit "return" of nothing.
  TJStatement* implicitReturn = MakeReturn(exprs_.NewExpr());
  LinkStatements(LastOf(bodyBlock), implicitReturn);
  return Fill(NewStatement(), skFunction, name, FirstOf(lastParam), bodyBlock);
}

TJStatement* TJStatementFactory::MakeClass(TJExpr* name, TJExpr* base, TJStatement* firstMember) {
  if (name) name->First = base;
  return Fill(NewStatement(), skClass, name, firstMember);
}

TJStatement* TJStatementFactory::MakeVarDecl(TJExpr* name, TJExpr* initialiser) {
  if (name) name->First = initialiser;
  return Fill(NewStatement(), skVarDecl, name);
}

TJStatement* TJStatementFactory::MakeBreak() { return Fill(NewStatement(), skBreak); }

TJStatement* TJStatementFactory::MakeContinue() { return Fill(NewStatement(), skContinue); }

TJStatement* TJStatementFactory::MakeReturn(TJExpr* value) {
  return Fill(NewStatement(), skReturn, value);
}

TJStatement* TJStatementFactory::MakeTry(TJStatement* body) {
  return Fill(NewStatement(), skTry, nullptr, body);
}

TJStatement* TJStatementFactory::MakeCatch(TJExpr* variable, TJStatement* body) {
  return Fill(NewStatement(), skCatch, variable, body);
}

TJStatement* TJStatementFactory::MakeFinally(TJStatement* body) {
  return Fill(NewStatement(), skFinally, nullptr, body);
}

TJStatement* TJStatementFactory::MakeThrow(TJExpr* value) {
  return Fill(NewStatement(), skThrow, value);
}

TJStatement* TJStatementFactory::MakeWith(TJExpr* object, TJStatement* body) {
  return Fill(NewStatement(), skWith, object, body);
}

TJStatement* TJStatementFactory::MakeImport(TJExpr* moduleName, TJStatement* root) {
  return Fill(NewStatement(), skImport, moduleName, root);
}

TJStatement* TJStatementFactory::MakeVarStatement(TJStatement* firstDeclarator) {
  return Fill(NewStatement(), skVar, nullptr, FirstOf(firstDeclarator));
}

void TJStatementFactory::Clear() { statements_.clear(); }

/*
 * Builds the statement half of the syntax tree and, for a function declaration, works out which
 * slot each variable name uses. The factory owns the nodes through statements_; Prev, Next, Body
 * and Extra are plain pointers between them, so Clear ends the life of the whole tree at once.
 * Each Make method takes a fresh node and stores its parts through Fill, which gives Expr, Body
 * and Extra a different meaning for each kind. MakeFrameLayout later reads a finished function: it
 * collects names first and then writes slot numbers into the identifier nodes.
 */
#include "engine/ecma_stmt.h"

TJStatement* TJStatementFactory::NewStatement() {
  statements_.push_back(std::make_unique<TJStatement>());
  return statements_.back().get();
}

void TJStatementFactory::LinkStatements(TJStatement* a, TJStatement* b) {
  // Either side may be null, which lets callers append to a list that does not exist yet; the
  // other node's pointer is then set to null.
  if (a) a->Next = b;
  if (b) b->Prev = a;
}

// Walks the whole chain on each call, so callers may hand in whichever node of a list they hold,
// usually the last one appended.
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

// Sets only the kind and the three content pointers. Prev, Next, File and Line keep their values,
// so linking may happen before or after.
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
  // A for needs four parts but a node has three pointers, so condition and increment travel as two
  // linked skEmpty nodes: Extra->Expr is the condition and Extra->Next->Expr the increment. Code
  // that walks Extra must expect these holders there.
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

// Returns the newest parameter, so the caller passes each result back as previous; MakeFunction
// rewinds to the first with FirstOf.
TJStatement* TJStatementFactory::MakeParam(TJStatement* previous, TJExpr* name) {
  TJStatement* param = Fill(NewStatement(), skParam, name);
  LinkStatements(previous, param);
  return param;
}

TJStatement* TJStatementFactory::MakeFunction(TJExpr* name, TJStatement* lastParam,
                                              TJStatement* bodyBlock) {
  // Every function ends with an implicit "return" of nothing.
  TJStatement* implicitReturn = MakeReturn(exprs_.NewExpr());
  // The return becomes the sibling after the body block, not its last child. Walking the
  // function's Extra list thus meets the block first and the return next.
  LinkStatements(LastOf(bodyBlock), implicitReturn);
  return Fill(NewStatement(), skFunction, name, FirstOf(lastParam), bodyBlock);
}

TJStatement* TJStatementFactory::MakeClass(TJExpr* name, TJExpr* base, TJStatement* firstMember) {
  // The base class has no pointer of its own in the statement; it hangs below the name node as
  // First and replaces what was there.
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

// ---------------------------------------------------------------------------
// Frame layouts

namespace {

// Depends on the numeric order of the expression kinds: a kind inserted inside either range is
// treated as assigning its First operand.
bool AssignsItsFirst(uint8_t kind) {
  return (kind >= ekAssign && kind <= ekOrAssign) || (kind >= ekPreInc && kind <= ekDelete);
}

// Calls visit(node) for every expression node of the tree below `root`
// (statements and expressions), without recursion: lists can be long.
template <typename Visit>
void VisitExpressions(const TJStatement* root, Visit visit) {
  // Only list heads go on the stack, and the inner loop follows Next from there. Expressions are
  // gathered during this walk and visited after it.
  std::vector<const TJStatement*> statements;
  std::vector<const TJExpr*> exprs;
  if (root) statements.push_back(root);
  while (!statements.empty()) {
    const TJStatement* statement = statements.back();
    statements.pop_back();
    for (; statement; statement = statement->Next) {
      if (statement->Expr) exprs.push_back(statement->Expr);
      if (statement->Body) statements.push_back(statement->Body);
      if (statement->Extra) statements.push_back(statement->Extra);
      // In these two kinds the statement itself gives its Expr a value, with no assignment node to
      // show it, so the visitor must see the statement too.
      if (statement->Kind == skForIn || statement->Kind == skCatch) visit(*statement);
    }
  }
  while (!exprs.empty()) {
    const TJExpr* node = exprs.back();
    exprs.pop_back();
    visit(*node);
    if (node->First) exprs.push_back(node->First);
    if (node->Second) exprs.push_back(node->Second);
    if (node->Third) exprs.push_back(node->Third);
  }
}

}  // namespace

const TJFrameLayout& MakeFrameLayout(const TJStatement& function) {
  auto layout = std::make_unique<TJFrameLayout>();
  // Names and Hashes grow together and stay parallel. A name already found is skipped, so f(a, b)
  // with a body assigning b and c yields a, b, c.
  auto add = [&layout](const TJExpr* name) {
    if (!name || name->Kind != ekIdentifier || layout->Find(name->Name, name->Hash) >= 0) return;
    layout->Names.push_back(name->Name);
    layout->Hashes.push_back(name->Hash);
  };
  // Parameters first, then every name the body can assign: an assignment,
  // ++/--, delete, a for-in or catch variable.
  for (const TJStatement* param = function.Body; param; param = param->Next) add(param->Expr);
  struct TCollect {
    decltype(add)& addName;
    void operator()(const TJStatement& statement) const { addName(statement.Expr); }
    void operator()(const TJExpr& node) const {
      if (AssignsItsFirst(node.Kind)) addName(node.First);
    }
  };
  VisitExpressions(function.Extra, TCollect{add});
  // The raw pointer stays valid when the unique_ptr is moved into function.Layout below, since
  // only ownership moves and not the layout.
  const TJFrameLayout* made = layout.get();
  // Every identifier node of the body (and the parameters) learns its slot,
  // or -1 for a name that only a native routine could make a variable.
  auto mark = [made](const TJExpr& node) {
    if (node.Kind != ekIdentifier) return;
    // The slot number means something only together with the layout it was looked up in, so both
    // are stored.
    node.Layout = made;
    node.Slot = made->Find(node.Name, node.Hash);
  };
  struct TMark {
    decltype(mark)& markNode;
    void operator()(const TJStatement&) const {}
    void operator()(const TJExpr& node) const { markNode(node); }
  };
  for (const TJStatement* param = function.Body; param; param = param->Next) {
    if (param->Expr) mark(*param->Expr);
    const bool named = param->Expr && param->Expr->Kind == ekIdentifier;
    // There is one element for each declared parameter, even for repeated names: f(a, a) has one
    // name but ParamSlots 0, 0 and Params 2. A parameter without an identifier gets -1.
    layout->ParamSlots.push_back(named ? param->Expr->Slot : -1);
  }
  layout->Params = static_cast<int32_t>(layout->ParamSlots.size());
  VisitExpressions(function.Extra, TMark{mark});
  function.Layout = std::move(layout);
  return *function.Layout;
}

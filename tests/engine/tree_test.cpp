// The syntax tree as the factories build it: constant folding and the shape
// of the nodes that the evaluator relies on.
#include <gtest/gtest.h>

#include <string>

#include "engine/ecma_parser.h"
#include "platform/codepage.h"
#include "tests/engine/syntax_tree_text.h"

namespace {

using syntax_text::Compile;
using syntax_text::Text;

// The tree of an expression statement.
std::string ExprTree(std::string_view expression) {
  TJParser parser;
  TJStatement* root = Compile(parser, std::string(expression) + ";");
  // Tests null first, since a source without a statement has no root.
  if (!root || root->Kind != skExpr) return "not an expression statement";
  // The nodes belong to the parser's factory, so the text is built before the local parser goes
  // away.
  return Text(root->Expr);
}

struct FoldCase {
  const char* expression;
  const char* tree;
};

// Shared by two sets of cases: expressions that fold, and ones that must keep their operator
// nodes.
class Folding : public testing::TestWithParam<FoldCase> {};

TEST_P(Folding, BuildsTheExpectedTree) {
  EXPECT_EQ(ExprTree(GetParam().expression), GetParam().tree) << GetParam().expression;
}

// Folding works upward from constant operands, left to right: in 1 + 2 + a the first sum folds to
// 3 before the name is met. A shift count is taken modulo 32, so 1 << 33 is 1 << 1, which is 2.
// Integer sums wrap at 32 bits, and null and NaN add as 0. In -1 >>> 28 the unary minus stays a
// node, so the shift has no constant left operand and stays too. typeof takes the whole sum as its
// operand, hence (typeof 3).
INSTANTIATE_TEST_SUITE_P(Folds, Folding, testing::Values(
    FoldCase{"1 + 2 * 3", "7"},
    FoldCase{"x = 2 * (3 + 4)", "(= x 14)"},
    FoldCase{"\"a\" + 1", "\"a1\""},
    FoldCase{"\"a\" + 1 + 2", "\"a12\""},
    FoldCase{"1 + (2 + \"b\")", "\"12b\""},
    FoldCase{"7 div 2", "3"},
    FoldCase{"7 / 2", "3.5"},
    FoldCase{"6 / 3", "2"},
    FoldCase{"1 - 2 - 3", "-4"},
    FoldCase{"1 + 2 + a", "(+ 3 a)"},
    FoldCase{"1 < 2", "true"},
    FoldCase{"1 == \"1\"", "true"},
    FoldCase{"1 === \"1\"", "false"},
    FoldCase{"1 || 0", "true"},
    FoldCase{"0 && 1", "false"},
    FoldCase{"1 << 33", "2"},
    FoldCase{"5 & 3 | 8", "9"},
    FoldCase{"6 ^ 3", "5"},
    FoldCase{"-1 >>> 28", "(>>> (neg 1) 28)"},
    FoldCase{"null + 1", "1"},
    FoldCase{"true + true", "2"},
    FoldCase{"NaN + 1", "1"},
    FoldCase{"NaN == NaN", "false"},
    FoldCase{"null == null", "true"},
    FoldCase{"2147483647 + 1", "-2147483648"},
    FoldCase{"1e308 * 10", "infinity"},
    FoldCase{"typeof 1 + 2", "(typeof 3)"},
    FoldCase{"f(1 + 1, 2 * 2)", "(call f [2 4])"}));

// Unary operators, the comma, the conditional and anything with a name stay.
INSTANTIATE_TEST_SUITE_P(DoesNotFold, Folding, testing::Values(
    FoldCase{"-1", "(neg 1)"},
    FoldCase{"+1", "(plus 1)"},
    FoldCase{"-1 + 2", "(+ (neg 1) 2)"},
    FoldCase{"!1", "(! 1)"},
    FoldCase{"~0", "(~ 0)"},
    FoldCase{"1, 2", "(, 1 2)"},
    FoldCase{"1 ? 2 : 3", "(?: 1 2 3)"},
    FoldCase{"a + 1 + 2", "(+ (+ a 1) 2)"},
    FoldCase{"this + 1", "(+ this 1)"},
    FoldCase{"[1] + 1", "(+ (arr [1]) 1)"},
    FoldCase{"\"ab\".length + 1", "(+ (. \"ab\" length) 1)"}));

TEST(Folding, ConstantDivisionByZeroStopsTheCompile) {
  // The last source fails as well because % works on integers and 0.4 rounds to 0.
  for (const char* source : {"x = 1 / 0;", "x = 1 % 0;", "x = 5 div 0;", "x = 1 / 0.0;", "x = 1 % 0.4;"}) {
    TJParser parser;
    parser.SetSource(platform::AnsiToWide(source));
    try {
      // The exception comes out of Parse itself, since the division is carried out while the tree
      // is built, before anything is evaluated.
      parser.Parse();
      // Unlike FAIL, this does not leave the function, so the remaining sources are still tried.
      ADD_FAILURE() << source;
    } catch (const EJThrow& e) {
      EXPECT_EQ(e.ErrorClass(), "EZDError") << source;
      EXPECT_EQ(e.Text(), "");
    }
  }
}

TEST(Folding, FreesTheRightOperand) {
  TJParser parser;
  Compile(parser, "1 + 2 + 3 + 4;");
  // Each fold keeps the left node for the result and frees the right one: four constants shrink to
  // one.
  EXPECT_EQ(parser.ExprFactory().Count(), 1u);  // one constant left
  Compile(parser, "a + 1 + 2;");
  // Nothing folds here, because a + 1 is not a constant when 2 is added: a, 1, 2 and two additions
  // make five nodes. Compile clears the parser first, so the constant from before is not counted.
  EXPECT_EQ(parser.ExprFactory().Count(), 5u);
}

TEST(ExprFactory, FoldsConstantsMadeInAnyOrder) {
  TJExprFactory factory;
  TJExpr* one = factory.MakeInteger(1);
  TJExpr* two = factory.MakeInteger(2);
  TJExpr* name = factory.MakeIdentifier("x");
  // The identifier was made after both constants, so the freed operand is not the newest node in
  // the factory.
  TJExpr* sum = factory.MakeBinary(ekAdd, one, two);
  // The result is the left operand's node with its value replaced. After a fold, one reads as 3
  // and two must not be used again.
  EXPECT_EQ(sum, one);
  EXPECT_EQ(Text(sum), "3");
  // The folded constant and the identifier remain.
  EXPECT_EQ(factory.Count(), 2u);
  EXPECT_EQ(Text(factory.MakeBinary(ekMul, name, sum)), "(* x 3)");
  factory.Clear();
  EXPECT_EQ(factory.Count(), 0u);
}

TEST(ExprFactory, KindTestsAndDepth) {
  TJExprFactory factory;
  TJExpr* a = factory.MakeIdentifier("a");
  TJExpr* b = factory.MakeIdentifier("b");
  EXPECT_TRUE(TJExprFactory::IsIdentifierNode(a));
  EXPECT_FALSE(TJExprFactory::IsConstantNode(a));
  // A null node is a valid argument and counts as not constant, so callers may pass an absent
  // child.
  EXPECT_FALSE(TJExprFactory::IsConstantNode(nullptr));
  TJExpr* sum = factory.MakeBinary(ekAdd, factory.MakeBinary(ekAdd, a, b), b);
  // A leaf has depth 1, so a + b has 2 and the outer sum 3. The node b may appear in both places.
  EXPECT_EQ(sum->Depth, 3);
  // A list is as deep as its deepest item plus one, however long it is.
  TJExpr* list = factory.MakeListLink(nullptr, a);
  // A link takes over the depth of the links before it without adding to it, so ten more leaves
  // change nothing.
  for (int i = 0; i < 10; ++i) list = factory.MakeListLink(list, b);
  EXPECT_EQ(list->Depth, 2);
  // The new item has depth 3, and 3 + 1 exceeds the list's previous 2.
  EXPECT_EQ(factory.MakeListLink(list, sum)->Depth, 4);
}

TEST(Tree, CallArgumentsAreLinkedLastToFirst) {
  TJParser parser;
  TJStatement* root = Compile(parser, "f(1, 2, 3);");
  const TJExpr* call = root->Expr;
  ASSERT_EQ(call->Kind, ekCall);
  // Second points at the link of the last argument, and First leads back to the one before. Code
  // that needs source order has to reverse the walk.
  const TJExpr* link = call->Second;
  for (int expected = 3; expected >= 1; --expected) {
    ASSERT_TRUE(link);
    ASSERT_EQ(link->Kind, ekListLink);
    EXPECT_EQ(link->Second->Value->IntegerValue(), expected);
    link = link->First;
  }
  EXPECT_EQ(link, nullptr);
}

TEST(Tree, FunctionWithoutParametersHasOneNamelessParameter) {
  TJParser parser;
  TJStatement* function = Compile(parser, "function f() { g(); }");
  ASSERT_EQ(function->Kind, skFunction);
  EXPECT_EQ(Text(function->Expr), "f");
  ASSERT_TRUE(function->Body);
  EXPECT_EQ(function->Body->Kind, skParam);
  // The placeholder parameter is recognised by its null Expr, so code walking the parameters must
  // test for that before reading a name.
  EXPECT_EQ(function->Body->Expr, nullptr);
  EXPECT_EQ(function->Body->Next, nullptr);
  const TJStatement* block = function->Extra;
  ASSERT_EQ(block->Kind, skBlock);
  EXPECT_EQ(block->Body->Kind, skExpr);
  // The return added by the parser follows the body block as its Next and is not inside it, so the
  // block's own list holds just the written statements.
  const TJStatement* implicitReturn = block->Next;
  ASSERT_TRUE(implicitReturn);
  EXPECT_EQ(implicitReturn->Kind, skReturn);
  ASSERT_TRUE(implicitReturn->Expr);
  // The return carries an empty expression node, not a null pointer.
  EXPECT_EQ(implicitReturn->Expr->Kind, ekEmpty);
  EXPECT_EQ(implicitReturn->Next, nullptr);
}

TEST(Tree, FunctionParametersAreLinkedInOrder) {
  TJParser parser;
  TJStatement* function = Compile(parser, "function f(a, b, c) {}");
  std::string names;
  for (const TJStatement* param = function->Body; param; param = param->Next) {
    EXPECT_EQ(param->Kind, skParam);
    names += Text(param->Expr);
  }
  EXPECT_EQ(names, "abc");
  EXPECT_EQ(function->Extra->Body, nullptr);  // an empty body block
}

TEST(Tree, ForLoopAlwaysHasBothSlots) {
  TJParser parser;
  TJStatement* loop = Compile(parser, "for (;;) s;");
  ASSERT_EQ(loop->Kind, skFor);
  EXPECT_EQ(loop->Expr, nullptr);
  // Extra is the condition slot and its Next the step slot. Both exist even when the clauses are
  // left out, with a null Expr marking the omission, so Extra->Next can be followed without a
  // test.
  ASSERT_TRUE(loop->Extra);
  EXPECT_EQ(loop->Extra->Kind, skEmpty);
  EXPECT_EQ(loop->Extra->Expr, nullptr);
  ASSERT_TRUE(loop->Extra->Next);
  EXPECT_EQ(loop->Extra->Next->Expr, nullptr);
  EXPECT_EQ(loop->Body->Kind, skExpr);

  // Compile clears the parser before parsing, so the previous loop's nodes must not be read after
  // this call.
  loop = Compile(parser, "for (i = 0; i < 3; i++) s;");
  EXPECT_EQ(Text(loop->Expr), "(= i 0)");
  EXPECT_EQ(Text(loop->Extra->Expr), "(< i 3)");
  EXPECT_EQ(Text(loop->Extra->Next->Expr), "(post++ i)");
}

TEST(Tree, ForInKeepsTheCollectionInASlot) {
  TJParser parser;
  TJStatement* loop = Compile(parser, "for (k in o.items) s;");
  ASSERT_EQ(loop->Kind, skForIn);
  EXPECT_EQ(Text(loop->Expr), "k");
  // The collection sits in the slot where a plain for loop keeps its condition, while Expr holds
  // the loop variable.
  EXPECT_EQ(Text(loop->Extra->Expr), "(. o items)");
  EXPECT_EQ(loop->Body->Kind, skExpr);
}

TEST(Tree, DeclarationsKeepTheirValuesOnTheName) {
  TJParser parser;
  TJStatement* var = Compile(parser, "var a = 1, b;");
  ASSERT_EQ(var->Kind, skVar);
  const TJStatement* a = var->Body;
  ASSERT_EQ(a->Kind, skVarDecl);
  EXPECT_EQ(a->Expr->Name, "a");
  // The initial value hangs on the identifier node's First, not on the statement. Without an
  // initializer, as for b, First is null.
  EXPECT_EQ(Text(a->Expr->First), "1");
  const TJStatement* b = a->Next;
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Expr->Name, "b");
  EXPECT_EQ(b->Expr->First, nullptr);

  TJStatement* klass = Compile(parser, "class A extends B { x = 1; function f() {} }");
  ASSERT_EQ(klass->Kind, skClass);
  EXPECT_EQ(klass->Expr->Name, "A");
  // The same field holds the parent class when the identifier names a class.
  EXPECT_EQ(Text(klass->Expr->First), "B");
  ASSERT_TRUE(klass->Body);
  // A member written as x = 1 inside a class becomes a declaration, not an assignment expression,
  // and shares one Next chain with the methods.
  EXPECT_EQ(klass->Body->Kind, skVarDecl);
  EXPECT_EQ(klass->Body->Next->Kind, skFunction);
}

TEST(StatementFactory, ListsAndClear) {
  TJExprFactory exprs;
  TJStatementFactory statements(exprs);
  TJStatement* a = statements.NewStatement();
  TJStatement* b = statements.NewStatement();
  TJStatement* c = statements.NewStatement();
  TJStatementFactory::LinkStatements(a, b);
  TJStatementFactory::LinkStatements(b, c);
  // A null left side is accepted and leaves a as the head of its list.
  TJStatementFactory::LinkStatements(nullptr, a);
  EXPECT_EQ(TJStatementFactory::FirstOf(c), a);
  EXPECT_EQ(TJStatementFactory::LastOf(a), c);
  // Given a statement from the middle of a list, MakeBlock goes back to the head, so a is not lost
  // from the body.
  EXPECT_EQ(statements.MakeBlock(b)->Body, a);
  EXPECT_EQ(statements.MakeBlock(nullptr)->Body, nullptr);
  // Three plain statements and the two blocks made above.
  EXPECT_EQ(statements.Count(), 5u);
  statements.Clear();
  EXPECT_EQ(statements.Count(), 0u);
}

}  // namespace

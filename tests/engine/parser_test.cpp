/*
 * Feeds script source to the parser and checks the statement and expression trees, the recorded
 * lines and the exact error messages. Compile drives a TJParser and hands back the first
 * statement; Text writes an expression in prefix form and Kinds lists the kinds of a statement
 * chain, so a tree can be compared as a string. Failures surface as EJSyntaxError, which
 * SyntaxErrorOf turns into its message. The import tests write libraries into a temporary
 * directory and steer the search through the library path and the current directory. The last
 * tests probe the nesting limit from both sides.
 */
#include "engine/ecma_parser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/codepage.h"
#include "tests/engine/syntax_tree_text.h"
#include "tests/support/temp_dir.h"

namespace {

using syntax_text::Compile;
using syntax_text::Text;

// The message of the syntax error a source raises, or "no error".
std::string SyntaxErrorOf(TJParser& parser, std::string_view source) {
  // Only syntax errors become a message; an exception of another type passes on to the calling
  // test.
  try {
    Compile(parser, source);
  } catch (const EJSyntaxError& e) {
    return e.Message();
  }
  return "no error";
}

// Uses a fresh parser, so nothing is left from an earlier source. Tests that set a library path
// call the overload that takes the parser.
std::string SyntaxErrorOf(std::string_view source) {
  TJParser parser;
  return SyntaxErrorOf(parser, source);
}

std::string Repeat(std::string_view text, int count) {
  std::string out;
  // Reserves the full size at once, as some callers ask for 100000 copies. The count must not be
  // negative, because the cast would turn it into a huge size.
  out.reserve(text.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// The kinds of a statement list, such as "2 2 14".
std::string Kinds(const TJStatement* first) {
  std::string kinds;
  // Follows Next alone, so statements inside a body or a block do not appear in the list.
  for (const TJStatement* s = first; s; s = s->Next) {
    if (!kinds.empty()) kinds += ' ';
    // The bare enum values are printed, so renumbering the statement kinds means updating the
    // expected strings below.
    kinds += std::to_string(s->Kind);
  }
  return kinds;
}

struct TreeCase {
  const char* expression;
  // Prefix form: the operator, then its operands from left to right, so "a - b - c" is "(- (- a b)
  // c)".
  const char* tree;
};

class Expressions : public testing::TestWithParam<TreeCase> {};

TEST_P(Expressions, BuildTheExpectedTree) {
  TJParser parser;
  TJStatement* root = Compile(parser, std::string(GetParam().expression) + ";");
  // A null root would crash the checks that follow, so the test stops here.
  ASSERT_TRUE(root) << GetParam().expression;
  ASSERT_EQ(root->Kind, skExpr) << GetParam().expression;
  // With no second statement, the whole source must have become this one expression.
  EXPECT_EQ(root->Next, nullptr) << GetParam().expression;
  EXPECT_EQ(Text(root->Expr), GetParam().tree) << GetParam().expression;
}

// The nesting shows which operator binds tighter and which side groups first. Binary operators
// group from the left, as in (a - b) - c, while assignments and the conditional group from the
// right. div, %, / and * share one level, so they are taken in the order written. Postfix
// operators bind before prefix ones: !a++ negates the result of a++.
INSTANTIATE_TEST_SUITE_P(PrecedenceAndAssociativity, Expressions, testing::Values(
    TreeCase{"a = b = c", "(= a (= b c))"},
    TreeCase{"a += b -= c", "(+= a (-= b c))"},
    TreeCase{"a, b = c, d", "(, (, a (= b c)) d)"},
    TreeCase{"a = b ? c : d", "(= a (?: b c d))"},
    TreeCase{"a ? b : c ? d : e", "(?: a b (?: c d e))"},
    TreeCase{"a ? b, c : d", "(?: a (, b c) d)"},
    TreeCase{"a || b || c", "(|| (|| a b) c)"},
    TreeCase{"a || b && c", "(|| a (&& b c))"},
    TreeCase{"a && b | c", "(&& a (| b c))"},
    TreeCase{"a | b ^ c", "(| a (^ b c))"},
    TreeCase{"a ^ b & c", "(^ a (& b c))"},
    TreeCase{"a & b == c", "(& a (== b c))"},
    TreeCase{"a == b < c", "(== a (< b c))"},
    TreeCase{"a !== b === c != d", "(!= (=== (!== a b) c) d)"},
    TreeCase{"a < b << c", "(< a (<< b c))"},
    TreeCase{"a <= b >= c > d", "(> (>= (<= a b) c) d)"},
    TreeCase{"a >>> b >> c << d", "(<< (>> (>>> a b) c) d)"},
    TreeCase{"a << b + c", "(<< a (+ b c))"},
    TreeCase{"a - b - c", "(- (- a b) c)"},
    TreeCase{"a + b * c", "(+ a (* b c))"},
    TreeCase{"(a + b) * c", "(* (+ a b) c)"},
    TreeCase{"a div b % c / d * e", "(* (/ (% (div a b) c) d) e)"},
    TreeCase{"a * -b", "(* a (neg b))"},
    TreeCase{"- -a", "(neg (neg a))"},
    TreeCase{"-a.b", "(neg (. a b))"},
    TreeCase{"!a++", "(! (post++ a))"},
    TreeCase{"~+a", "(~ (plus a))"},
    TreeCase{"++a[0]", "(++pre (index a [0]))"},
    TreeCase{"--a", "(--pre a)"},
    TreeCase{"a++ --", "(post-- (post++ a))"},
    TreeCase{"a.b.c(1)[2]", "(index (call (. (. a b) c) [1]) [2])"}));

// The parser lets member access, indexing, calls, new and even a sum stand on the left of an
// assignment. Parentheses around a name vanish from the tree, so (a).b = 1 gives the same tree as
// a.b = 1.
INSTANTIATE_TEST_SUITE_P(Assignments, Expressions, testing::Values(
    TreeCase{"x *= 1", "(*= x 1)"}, TreeCase{"x /= 1", "(/= x 1)"},
    TreeCase{"x %= 1", "(%= x 1)"}, TreeCase{"x <<= 1", "(<<= x 1)"},
    TreeCase{"x >>= 1", "(>>= x 1)"}, TreeCase{"x >>>= 1", "(>>>= x 1)"},
    TreeCase{"x &= 1", "(&= x 1)"}, TreeCase{"x ^= 3", "(^= x 3)"},
    TreeCase{"x |= 1", "(|= x 1)"},
    TreeCase{"a.b = 1", "(= (. a b) 1)"},
    TreeCase{"a[0] = 1", "(= (index a [0]) 1)"},
    TreeCase{"(a).b = 1", "(= (. a b) 1)"},
    TreeCase{"f().x = 1", "(= (. (call f) x) 1)"},
    TreeCase{"a + b = 1", "(= (+ a b) 1)"},  // assignability is decided at run time
    TreeCase{"new A = 1", "(= (new A) 1)"},
    TreeCase{"super.x = 1", "(= (super. none x) 1)"}));

// Without parentheses typeof, void and delete take all that follows, commas included: void 0, 1 is
// void of the pair. With typeof(y) + 1 the operand ends at the closing parenthesis, yet delete
// (a).b still takes the member access. After new, one dot belongs to the class name and a further
// dot is a member access on the new object. Reserved words are accepted as member names after a
// dot.
INSTANTIATE_TEST_SUITE_P(Primaries, Expressions, testing::Values(
    TreeCase{"x = typeof y + 1", "(= x (typeof (+ y 1)))"},
    TreeCase{"x = typeof(y) + 1", "(= x (+ (typeof y) 1))"},
    TreeCase{"typeof x == \"string\"", "(typeof (== x \"string\"))"},
    TreeCase{"typeof (x) == \"string\"", "(== (typeof x) \"string\")"},
    TreeCase{"void(0), 1", "(, (void 0) 1)"},
    TreeCase{"void 0, 1", "(void (, 0 1))"},
    TreeCase{"delete a.b, c", "(delete (, (. a b) c))"},
    TreeCase{"delete (a).b", "(delete (. a b))"},
    TreeCase{"new A.B(1)", "(new B [1] A)"},
    TreeCase{"new A.B", "(new B none A)"},
    TreeCase{"new A", "(new A)"},
    TreeCase{"new A()", "(new A)"},
    TreeCase{"new A(1, 2).c", "(. (new A [1 2]) c)"},
    TreeCase{"new A.B.C", "(. (new B none A) C)"},
    TreeCase{"super.f(1)", "(call (super. none f) [1])"},
    TreeCase{"super", "this"},
    TreeCase{"this.x", "(. this x)"},
    TreeCase{"f(1, 2, 3)", "(call f [1 2 3])"},
    TreeCase{"f()()", "(call (call f))"},
    TreeCase{"f(a = 1)", "(call f [(= a 1)])"},
    TreeCase{"a[1, 2]", "(index a [1 2])"},
    TreeCase{"x = {a: 1, b}", "(= x (obj [(prop a 1) (prop b)]))"},
    TreeCase{"x = {}", "(= x (obj))"},
    TreeCase{"x = []", "(= x (arr))"},
    TreeCase{"x = [1, [2], 'c']", "(= x (arr [1 (arr [2]) \"c\"]))"},
    TreeCase{"x = 1.5", "(= x 1.5)"},
    TreeCase{"x = NaN", "(= x NaN)"},
    TreeCase{"x = null", "(= x null)"},
    TreeCase{"x = false", "(= x false)"},
    TreeCase{"obj.delete(obj.class)", "(call (. obj delete) [(. obj class)])"},
    TreeCase{"re.$1", "(. re $1)"},
    TreeCase{"a div b", "(div a b)"}));

TEST(Parser, StatementForms) {
  // Each number is the kind of a top-level statement. try, catch and finally come out as three
  // neighbours, 15 16 17, not as one statement with parts, and a catch parses without a try before
  // it. A block counts once whatever it holds, so {a; b;} adds a single 1.
  const std::pair<const char*, const char*> cases[] = {
      {"if (a) b(); else c();", "3"},
      {"if (a) b();", "3"},
      {"while (a) b();", "4"},
      {"do x++; while (x < 3);", "7"},
      {"try { f(); } catch (e) { g(); } finally { h(); }", "15 16 17"},
      {"catch f();", "16"},
      {"catch () f();", "16"},
      {"with (o) x;", "19"},
      {"throw e;", "18"},
      {"throw;", "18"},
      {"return;", "14"},
      {"return a, b;", "14"},
      {"break; continue;", "12 13"},
      {"{} ; {a; b;}", "1 0 1"},
      {"var a; function f() {} class A {} class B(A) {} class C() {}", "21 8 10 10 10"},
  };
  for (const auto& [source, kinds] : cases) {
    TJParser parser;
    EXPECT_EQ(Kinds(Compile(parser, source)), kinds) << source;
  }
}

TEST(Parser, IfKeepsItsElseInsideALoop) {
  TJParser parser;
  TJStatement* loop = Compile(parser, "while (x) if (a) break; else b();");
  ASSERT_EQ(loop->Kind, skWhile);
  // On a loop Body is the repeated statement; on an if it is the first branch, and Extra holds the
  // else branch.
  const TJStatement* branch = loop->Body;
  ASSERT_EQ(branch->Kind, skIf);
  EXPECT_EQ(branch->Body->Kind, skBreak);
  // If the else had been attached elsewhere or dropped, Extra would be null and the next line
  // would crash.
  ASSERT_TRUE(branch->Extra);
  EXPECT_EQ(branch->Extra->Kind, skExpr);
}

TEST(Parser, CatchNamesItsVariable) {
  TJParser parser;
  TJStatement* first = Compile(parser, "try f(); catch (e) g();");
  // The catch hangs on the try's Next. Its Expr is the caught variable and its Body the handler.
  ASSERT_EQ(first->Next->Kind, skCatch);
  EXPECT_EQ(Text(first->Next->Expr), "e");
  EXPECT_EQ(first->Next->Body->Kind, skExpr);
}

TEST(Parser, NothingToParse) {
  // No tokens at all: no tree and no error.
  for (const char* source : {"", "  // only a comment\r\n", "/* a comment */\r\n\r\n"}) {
    TJParser parser;
    parser.SetSource(platform::AnsiToWide(source));
    // False does not signal a syntax error here, since that would be thrown; it says there was
    // nothing to build.
    EXPECT_FALSE(parser.Parse()) << source;
    EXPECT_EQ(parser.Root(), nullptr);
  }
}

TEST(Parser, RecordsTheLineOfEachStatement) {
  TJParser parser;
  TJStatement* first = Compile(parser, "a;\n\nb;\r\n  if (x)\r\n    c;\nfunction f() {\n}\n");
  std::vector<int32_t> lines;
  for (const TJStatement* s = first; s; s = s->Next) lines.push_back(s->Line);
  EXPECT_EQ(lines, (std::vector<int32_t>{1, 3, 4, 6}));
  EXPECT_EQ(first->Next->Next->Body->Line, 5);
  // On a function Extra does not hold an else branch; the implicit return is found one Next after
  // it.
  const TJStatement* function = first->Next->Next->Next;
  EXPECT_EQ(function->Extra->Next->Line, 7);  // the implicit return, at the closing brace
}

TEST(Parser, ClearForgetsTheTree) {
  TJParser parser;
  Compile(parser, "a = 1; b = 2;");
  // Makes sure there was something to forget, so the zero counts below prove that Clear emptied
  // both factories.
  EXPECT_GT(parser.StatementFactory().Count(), 0u);
  parser.Clear();
  EXPECT_EQ(parser.Root(), nullptr);
  EXPECT_EQ(parser.StatementFactory().Count(), 0u);
  EXPECT_EQ(parser.ExprFactory().Count(), 0u);
}

TEST(Parser, LibraryPathStartsWithCurrentAndProgramDirectory) {
  TJParser parser;
  // The empty entry stands for the current directory and comes first, so a library there wins over
  // one of the same name beside the program.
  EXPECT_EQ(parser.LibraryPath(), (std::vector<std::string>{"", platform::ProgramDirectory()}));
}

// Syntax errors, each written with line feeds; every case runs again with CR LF.
struct ErrorCase {
  const char* source;
  // The complete message, compared exactly, including the spaces inside the parentheses.
  const char* message;
};

class SyntaxErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(SyntaxErrors, ReportTheLineAndToken) {
  std::string lf = GetParam().source;
  std::string crlf;
  // The sources contain no CR, so each line feed turns into exactly one CR LF. The expected
  // message is the same for both runs because either form is one line end.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(SyntaxErrorOf(lf), GetParam().message) << "LF: " << lf;
  EXPECT_EQ(SyntaxErrorOf(crlf), GetParam().message) << "CR LF: " << lf;
}

INSTANTIATE_TEST_SUITE_P(Messages, SyntaxErrors, testing::Values(
    ErrorCase{"x = 1 +;", "SyntaxError: Line( 1 ) Text( ; )"},
    ErrorCase{"function f() { var x = 1; }", "SyntaxError: Line( 1 ) Text( var )"},
    ErrorCase{"a = 1;\nb = 2;\nc = ;\n", "SyntaxError: Line( 3 ) Text( ; )"},
    ErrorCase{"a = 1;\nb = 2;\nc = 2\n", "SyntaxError: Line( 4 ) Text( 2 )"},
    ErrorCase{"a = 1;\nb = 2;\nc = 0x;\n", "Invalid Value: Line( 3 ) Text( 0x )"},
    ErrorCase{"x = 2147483648;", "Invalid Value: Line( 1 ) Text( 2147483648 )"},
    ErrorCase{"0x;", "Invalid Value: Line( 1 ) Text( 0x )"},
    ErrorCase{"1 = 2;", "SyntaxError: Line( 1 ) Text( = )"},
    ErrorCase{"(a) = 2;", "SyntaxError: Line( 1 ) Text( = )"},
    ErrorCase{"f(a) = 2;\n(f)(a) = 2;", "SyntaxError: Line( 2 ) Text( = )"},
    ErrorCase{"x = 1 \"two\";", "SyntaxError: Line( 1 ) Text( two )"},
    ErrorCase{"s = \"a\nb\" +;", "SyntaxError: Line( 2 ) Text( ; )"},
    ErrorCase{"f(1,);", "SyntaxError: Line( 1 ) Text( ) )"},
    ErrorCase{"x = [1,];", "SyntaxError: Line( 1 ) Text( ] )"},
    ErrorCase{"a[];", "SyntaxError: Line( 1 ) Text( ] )"},
    ErrorCase{"x = {a: 1,};", "SyntaxError: Line( 1 ) Text( } )"},
    ErrorCase{"x = {'a': 1};", "SyntaxError: Line( 1 ) Text( a )"},
    ErrorCase{"x = {var: 1};", "SyntaxError: Line( 1 ) Text( var )"},
    ErrorCase{"for (var k in o) s;", "SyntaxError: Line( 1 ) Text( var )"},
    ErrorCase{"for (k in a + b) s;", "SyntaxError: Line( 1 ) Text( + )"},
    ErrorCase{"for (;;)", "SyntaxError: Line( 1 ) Text( ) )"},
    ErrorCase{"if (a)\n\n", "SyntaxError: Line( 3 ) Text( ) )"},
    ErrorCase{"x = 'abc", "SyntaxError: Line( 1 ) Text( = )"},
    ErrorCase{"do x++; while (x < 3)", "SyntaxError: Line( 1 ) Text( ) )"},
    ErrorCase{"class A { var x; }", "SyntaxError: Line( 1 ) Text( var )"},
    ErrorCase{"class A { x = 1 }", "SyntaxError: Line( 1 ) Text( } )"},
    ErrorCase{"class { }", "SyntaxError: Line( 1 ) Text( { )"},
    ErrorCase{"function f(a,) {}", "SyntaxError: Line( 1 ) Text( ) )"},
    ErrorCase{"function f() x;", "SyntaxError: Line( 1 ) Text( x )"},
    ErrorCase{"{ function f() {} }", "SyntaxError: Line( 1 ) Text( function )"},
    ErrorCase{"import;", "SyntaxError: Line( 1 ) Text( ; )"},
    ErrorCase{"new 1;", "SyntaxError: Line( 1 ) Text( 1 )"},
    ErrorCase{"a.1;", "SyntaxError: Line( 1 ) Text( 1 )"},
    ErrorCase{"x = undefined;", "SyntaxError: Line( 1 ) Text( undefined )"},
    ErrorCase{"var ;", "SyntaxError: Line( 1 ) Text( ; )"},
    ErrorCase{"var a b;", "SyntaxError: Line( 1 ) Text( b )"},
    ErrorCase{"x = a ? b;", "SyntaxError: Line( 1 ) Text( ; )"},
    ErrorCase{"try", "SyntaxError: Line( 1 ) Text( try )"},
    ErrorCase{"{ a;\n b;\n", "SyntaxError: Line( 3 ) Text( ; )"},
    ErrorCase{"x = 1 /* open\n\n", "SyntaxError: Line( 3 ) Text( 1 )"}));

// The program uses up the whole text: wherever parsing would stop before its
// end, the token there is reported, and so is a string or comment left open.
INSTANTIATE_TEST_SUITE_P(TheWholeText, SyntaxErrors, testing::Values(
    ErrorCase{"a = 1;\n) b = 2;", "SyntaxError: Line( 2 ) Text( ) )"},
    ErrorCase{"println(1);\n}\nprintln(2);", "SyntaxError: Line( 2 ) Text( } )"},
    ErrorCase{"}", "SyntaxError: Line( 1 ) Text( } )"},
    ErrorCase{"x = 1;\nconst y = 2;", "SyntaxError: Line( 2 ) Text( const )"},
    ErrorCase{"switch (x) { case 1: y(); }", "SyntaxError: Line( 1 ) Text( switch )"},
    ErrorCase{"undefined;", "SyntaxError: Line( 1 ) Text( undefined )"},
    ErrorCase{"x = 1; class A (B) x = 2;", "SyntaxError: Line( 1 ) Text( x )"},
    ErrorCase{"class A extends B ;", "SyntaxError: Line( 1 ) Text( ; )"},
    ErrorCase{"class X extends Y", "SyntaxError: Line( 1 ) Text( Y )"},
    ErrorCase{"x = 1;\n\xe5\x90\x8d\xe5\x89\x8d = 2;", "SyntaxError: Line( 2 ) Text( = )"},
    ErrorCase{"x = 1;\n'never closed;\ny = 2;\n", "SyntaxError: Line( 4 ) Text( ; )"},
    ErrorCase{"x = 1;\n/* open\ny = 2;\n", "SyntaxError: Line( 4 ) Text( ; )"},
    ErrorCase{"/* only an open comment", "SyntaxError: Line( 1 ) Text(  )"}));

// Library files in a fresh directory, with the current directory moved there
// for the tests that need it.
class Imports : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no library is written
    // relative to an empty path.
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
    // Taken before a test can change the directory, since TearDown needs the original one.
    oldDir_ = std::filesystem::current_path();
  }
  // Back where it was before the folder goes.
  void TearDown() override { std::filesystem::current_path(oldDir_); }

  void Write(const std::string& relative, const std::string& text) {
    const std::filesystem::path path = dir_ / relative;
    // Lets a test name a file such as "a/b/lib.jvs" without creating the folders itself.
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps the line ends exactly as given. The temporary stream is closed at the end
    // of the statement, so the file is complete when the parser opens it.
    std::ofstream(path, std::ios::binary) << text;
  }

  // With the default argument the result ends in a slash, because joining a path with an empty
  // part adds one; Dir("a/b") has none. Library path entries of both shapes occur below.
  std::string Dir(const std::string& relative = "") const { return (dir_ / relative).string(); }

  // The parser with only the given directories on its library path.
  void UsePath(TJParser& parser, std::vector<std::string> entries) { parser.LibraryPath() = std::move(entries); }

  TempDir temp_;
  std::filesystem::path dir_;
  // The current directory belongs to the whole process, so it must be put back for the tests that
  // run afterwards.
  std::filesystem::path oldDir_;
};

TEST_F(Imports, LibraryTextIsReadAsLinesEndedByCrLf) {
  // LF, CR LF and a lone CR each end a line, and the last line receives an end even if the file
  // has none. In "\r\r\n" the first CR stands alone and the rest is one CR LF, which makes two
  // empty lines. An empty file stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"a", "a\r\n"},
      {"a\nb\r\nc\rd", "a\r\nb\r\nc\r\nd\r\n"},
      {"a\n\n", "a\r\n\r\n"},
      {"\r\r\n", "\r\n\r\n"},
  };
  for (const auto& [raw, joined] : cases) {
    Write("lines.jvs", raw);
    // The old content must be gone after loading, which matters most for the empty file, where an
    // append would go unnoticed without it.
    std::string text = "untouched";
    ASSERT_TRUE(LoadScriptFile(Dir("lines.jvs"), text));
    EXPECT_EQ(text, joined) << raw;
  }
  std::string text;
  EXPECT_FALSE(LoadScriptFile(Dir("missing.jvs"), text));
}

TEST_F(Imports, FoundThroughTheCurrentDirectory) {
  Write("lib.jvs", "x = 1;\n");
  std::filesystem::current_path(dir_);
  TJParser parser;
  // No library path is set, so the default one is in use, whose first entry is the current
  // directory.
  TJStatement* root = Compile(parser, "import lib;");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Kind, skImport);
  EXPECT_EQ(Text(root->Expr), "lib");
  // The library's statements hang below the import as its Body and do not join the script's own
  // list.
  ASSERT_TRUE(root->Body);
  EXPECT_EQ(Text(root->Body->Expr), "(= x 1)");
}

TEST_F(Imports, FoundThroughTheSecondEntry) {
  Write("prog/lib.jvs", "y = 2;\n");
  TJParser parser;
  UsePath(parser, {"", Dir("prog") + "/"});  // where the program's directory stands
  TJStatement* root = Compile(parser, "import lib;");
  ASSERT_TRUE(root && root->Body);
  EXPECT_EQ(Text(root->Body->Expr), "(= y 2)");
}

TEST_F(Imports, EntriesAreJoinedWithASlash) {
  Write("a/b/lib.jvs", "z = 3;\n");
  std::filesystem::current_path(dir_);
  // A relative entry, the same with a trailing slash and an absolute one must all lead to the same
  // file.
  for (const std::string& entry : {std::string("a/b"), std::string("a/b/"), Dir("a/b")}) {
    TJParser parser;
    // The first entry names a directory that does not exist; the search has to move on from it
    // without an error.
    UsePath(parser, {"nowhere", entry});
    TJStatement* root = Compile(parser, "import lib;");
    ASSERT_TRUE(root && root->Body) << entry;
    EXPECT_EQ(Text(root->Body->Expr), "(= z 3)") << entry;
  }
}

TEST_F(Imports, MissingFile) {
  TJParser parser;
  UsePath(parser, {Dir()});
  // The same parser is used for all three sources, so an error must leave it fit to compile again.
  EXPECT_EQ(SyntaxErrorOf(parser, "import nothere;"), "file not found: nothere.jvs");
  EXPECT_EQ(SyntaxErrorOf(parser, "import nothere.*;"), "file not found: nothere.jvs");
  // Writing a file below it is what creates dir.jvs as a directory.
  Write("dir.jvs/x", "");  // a directory of that name is no library
  EXPECT_EQ(SyntaxErrorOf(parser, "import dir;"), "file not found: dir.jvs");
}

TEST_F(Imports, EmptyLibraryGivesNoSubTree) {
  Write("empty.jvs", "");
  TJParser parser;
  UsePath(parser, {Dir()});
  TJStatement* root = Compile(parser, "import empty; import empty.*; x;");
  // The plain import stays as an import statement (20) without a body, while the textual one
  // leaves just an empty statement (0); x follows as 2.
  EXPECT_EQ(Kinds(root), "20 0 2");
  EXPECT_EQ(root->Body, nullptr);
}

TEST_F(Imports, TextualImportReadsTheLibraryInPlace) {
  Write("lib.jvs", "a = 1;\nb = 2;");  // the last line has no line end of its own
  TJParser parser;
  UsePath(parser, {Dir()});
  TJStatement* root = Compile(parser, "import lib.*; c = 3;");
  // A textual import leaves an empty statement in its place, and the library's two statements
  // follow in the script's own list before c = 3.
  EXPECT_EQ(Kinds(root), "0 2 2 2");
  EXPECT_EQ(Text(root->Next->Next->Next->Expr), "(= c 3)");
  // Later lines count the inserted ones.
  EXPECT_EQ(SyntaxErrorOf(parser, "import lib.*;\nc = ;"), "SyntaxError: Line( 4 ) Text( ; )");
}

TEST_F(Imports, StatementsAndErrorsOfInsertedTextNameTheLibraryAndItsLines) {
  Write("lib.jvs", "a;\n\nb;\n");
  Write("inner.jvs", "i;\n");
  Write("outer.jvs", "o;\nimport inner.*;\np;\n");
  TJParser parser;
  UsePath(parser, {Dir("")});
  // Statements of the script itself carry this name as their file; those from libraries carry the
  // path under which the library was found.
  parser.SetSourceName("main.jvs");
  TJStatement* root = Compile(parser, "x;\nimport lib.*;\ny;\nimport outer.*; z;\n");
  std::vector<std::string> places;
  for (const TJStatement* s = root; s; s = s->Next) {
    // Passes over the empty statements that the textual imports leave behind.
    if (s->Kind == skExpr) places.push_back(Text(s->Expr) + "@" + *s->File + ":" + std::to_string(s->Line));
  }
  const std::string lib = Dir("lib.jvs"), inner = Dir("inner.jvs"), outer = Dir("outer.jvs");
  EXPECT_EQ(places, (std::vector<std::string>{"x@main.jvs:1", "a@" + lib + ":1", "b@" + lib + ":3",
                                              "y@main.jvs:3", "o@" + outer + ":1", "i@" + inner + ":1",
                                              "p@" + outer + ":3", "z@main.jvs:4"}));
  Write("bad.jvs", "a;\nb = ;\n");
  try {
    Compile(parser, "x;\nimport bad.*;\n");
    ADD_FAILURE() << "no error";
  } catch (const EJSyntaxError& e) {
    EXPECT_EQ(e.Message(), "SyntaxError: Line( 3 ) Text( ; )");  // the message counts every line read
    EXPECT_EQ(e.Place().File, Dir("bad.jvs"));
    EXPECT_EQ(e.Place().Line, 2);
  }
}

TEST_F(Imports, ErrorsInALibraryCountItsOwnLines) {
  Write("bad.jvs", "a = 1;\r\nb = ;\r\n");
  TJParser parser;
  UsePath(parser, {Dir()});
  // A plain import is parsed as a source of its own, with its lines counted from 1, so the three
  // blank lines in front of the import have no effect.
  EXPECT_EQ(SyntaxErrorOf(parser, "\n\n\nimport bad;"), "SyntaxError: Line( 2 ) Text( ; )");
}

TEST_F(Imports, WrongContinuation) {
  Write("lib.jvs", "a;\n");
  TJParser parser;
  UsePath(parser, {Dir()});
  // A library name may be followed by a semicolon or by .* and a semicolon; the token reported is
  // the one that breaks this, or the * if the text ends right after it.
  EXPECT_EQ(SyntaxErrorOf(parser, "import lib x"), "SyntaxError: Line( 1 ) Text( x )");
  EXPECT_EQ(SyntaxErrorOf(parser, "import lib.x;"), "SyntaxError: Line( 1 ) Text( x )");
  EXPECT_EQ(SyntaxErrorOf(parser, "import lib.*"), "SyntaxError: Line( 1 ) Text( * )");
}

TEST_F(Imports, ALibraryFindsItsOwnImportsBesideItFirst) {
  // The script's libraries live in B; the run starts in a third folder, which
  // holds a c.jvs of its own that only the script's import may find.
  Write("B/b.jvs", "import c;\n");
  Write("B/c.jvs", "besideB;\n");
  Write("B/d.jvs", "import c;\n");  // read in place: beside its own file still
  Write("B/t.jvs", "import c.*;\n");
  Write("run/c.jvs", "inRun;\n");
  Write("P/p.jvs", "import q;\n");
  Write("P/q.jvs", "q;\n");
  // p.jvs is not beside viaPath.jvs, so the search must fall back to the script's path and find it
  // in P. From there q.jvs is found beside p.jvs.
  Write("B/viaPath.jvs", "import p;\n");  // p lies only on the script's path
  std::filesystem::current_path(dir_ / "run");
  struct Case {
    const char* source;
    const char* imported;  // what the first nested import read
  };
  const Case cases[] = {
      {"import b;", "besideB"},
      {"import t;", "besideB"},
      {"import t.*;", "besideB"},
      {"import d.*;", "besideB"},
      {"import viaPath;", "q"},
  };
  for (const Case& c : cases) {
    TJParser parser;
    // The empty entry comes first and means the run folder, so a library that searched the
    // script's path before its own folder would read inRun.
    UsePath(parser, {"", Dir("B"), Dir("P")});
    TJStatement* root = Compile(parser, c.source);
    const TJStatement* nested = root;
    // Down the first import of each library to the text it read.
    while (nested && (nested->Kind == skImport || nested->Kind == skEmpty)) {
      // A plain import keeps its library in Body, a textual one puts the text after an empty
      // statement. For "import d.*;" the walk goes from the empty statement to import c and then
      // into its Body, besideB.
      nested = nested->Kind == skImport ? nested->Body : nested->Next;
    }
    // The walk ends with null if a library gave no statements, so this guards the next line.
    ASSERT_TRUE(nested) << c.source;
    EXPECT_EQ(Text(nested->Expr), c.imported) << c.source;
  }
  // The script's own import still starts at the current directory.
  TJParser parser;
  UsePath(parser, {"", Dir("B")});
  TJStatement* root = Compile(parser, "import c;");
  ASSERT_TRUE(root && root->Body);
  EXPECT_EQ(Text(root->Body->Expr), "inRun");
}

TEST_F(Imports, RepeatedAndSharedImportsAreNoCycle) {
  Write("c.jvs", "c;\n");
  Write("a.jvs", "import c; import c.*;\n");
  Write("b.jvs", "import c.*; import c;\n");
  std::filesystem::current_path(dir_);
  TJParser parser;
  // a.* expands to 0 20 0 2: its own empty statement, import c, then the empty statement and text
  // of c.*. b.* expands to 0 0 2 20. With the two plain imports in front and a.* read twice, this
  // gives the fourteen kinds. A library may be read again once its earlier reading is finished.
  EXPECT_EQ(Kinds(Compile(parser, "import a; import b; import a.*; import a.*; import b.*;")),
            "20 20 0 20 0 2 0 20 0 2 0 0 2 20");
}

TEST_F(Imports, CyclesStopWithAnError) {
  Write("self.jvs", "import self;\n");
  Write("selftext.jvs", "import selftext.*;\n");
  Write("a.jvs", "import b;\n");
  Write("b.jvs", "import a;\n");
  Write("ta.jvs", "x;\nimport tb.*;\n");
  Write("tb.jvs", "import ta.*;\n");
  Write("ma.jvs", "import mb;\n");
  Write("mb.jvs", "import ma.*;\n");
  Write("na.jvs", "import nb.*;\n");
  Write("nb.jvs", "import na;\n");
  std::filesystem::current_path(dir_);
  // The pairs cover plain imports, textual ones and mixtures of both, since either kind can close
  // a circle. The message names the library that is imported again while it is still being read:
  // import b.* reads b, b imports a, and a asks for b.
  const std::pair<const char*, const char*> cases[] = {
      {"import self;", "import cycle: self.jvs"},
      {"import selftext.*;", "import cycle: selftext.jvs"},
      {"import selftext;", "import cycle: selftext.jvs"},
      {"import a;", "import cycle: a.jvs"},
      {"import b.*;", "import cycle: b.jvs"},
      {"import ta.*;", "import cycle: ta.jvs"},
      {"import ma;", "import cycle: ma.jvs"},
      {"import na.*;", "import cycle: na.jvs"},
  };
  for (const auto& [source, message] : cases) {
    TJParser parser;
    EXPECT_EQ(SyntaxErrorOf(parser, source), message) << source;
  }
}

TEST_F(Imports, LongImportChainIsBounded) {
  // Each library imports the next; the chain is deeper than any nesting allowed.
  const int count = TJParser::kMaxNesting + 5;
  // l0 imports l1, l1 imports l2 and so on; the file with the highest number holds a plain
  // statement, so the chain has an end and is no cycle.
  for (int i = 0; i < count; ++i) Write("l" + std::to_string(i) + ".jvs", "import l" + std::to_string(i + 1) + ";\n");
  Write("l" + std::to_string(count) + ".jvs", "x;\n");
  std::filesystem::current_path(dir_);  // libraries search the current directory
  TJParser parser;
  const std::string message = SyntaxErrorOf(parser, "import l0;");
  // rfind with position 0 tests whether the message starts with this text. The token is left open
  // because it depends on where the limit strikes.
  EXPECT_EQ(message.rfind("Nesting too deep: Line( 1 ) Text( ", 0), 0u) << message;
  // A chain well inside the bound is fine.
  TJStatement* root = Compile(parser, "import l" + std::to_string(count - 100) + ";");
  // Starting at l(count - 100), 101 files are read down to the one that holds x. The same parser
  // is used again, so the depth reached in the failed parse must not carry over.
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Kind, skImport);
}

// Deeply nested source ends in a syntax error, not in a stack overflow.
TEST(Nesting, DeepSourceIsRejected) {
  const int deep = 100000;
  // Some rows nest in the source, such as parentheses and blocks. Others, such as a + a + a or
  // f()()(), are flat to read but build a tree that grows one level deeper with each operator. The
  // space in "- " keeps two signs from being read as --. Some rows leave their brackets open, as
  // the limit must strike before the end of the text is reached.
  const std::string tooDeep[] = {
      "x = " + Repeat("(", deep) + "1" + Repeat(")", deep) + ";",
      Repeat("{", deep),
      "x = " + Repeat("- ", deep) + "1;",
      "x = " + Repeat("!", deep) + "1;",
      "x = " + Repeat("[", deep),
      "x = " + Repeat("f(", deep),
      "x = " + Repeat("typeof ", deep) + "1;",
      Repeat("if (a) ", deep) + "x;",
      Repeat("while (a) ", deep) + "x;",
      "if (a) x; " + Repeat("else if (a) x; ", deep),
      "x = " + Repeat("a ? b : ", deep) + "c;",
      "x = " + Repeat("a = ", deep) + "c;",
      "x = a" + Repeat(" + a", deep) + ";",
      "x = a" + Repeat(".b", deep) + ";",
      "x = f" + Repeat("()", deep) + ";",
      "x = a" + Repeat(", a", deep) + ";",
      "x = " + Repeat("{a: ", deep),
  };
  for (const std::string& source : tooDeep) {
    const std::string message = SyntaxErrorOf(source);
    // No row contains a line end, so the reported line is 1 throughout.
    EXPECT_EQ(message.rfind("Nesting too deep: Line( 1 ) Text( ", 0), 0u) << source.substr(0, 40) << ": " << message;
  }
}

TEST(Nesting, LongListsAndModerateNestingAreFine) {
  // Items of a list, and statements in a row, lie side by side and add no depth, so even 20000 of
  // them must pass.
  const int items = 20000;
  // Deep enough to count as real nesting, yet within what the parser must accept.
  const int nested = 500;
  const std::string fine[] = {
      "x = [" + Repeat("1, ", items) + "1];",
      "x = f(" + Repeat("a, ", items) + "a);",
      "x = {" + Repeat("a: 1, ", items) + "a: 1};",
      Repeat("x = 1;\n", items),
      "x = " + Repeat("(", nested) + "1" + Repeat(")", nested) + ";",
      Repeat("{", nested) + Repeat("}", nested),
      "x = a" + Repeat(" + a", nested) + ";",
      "x = 1" + Repeat(" + 1", items) + ";",  // folds as it goes: one constant
  };
  for (const std::string& source : fine) {
    TJParser parser;
    EXPECT_EQ(SyntaxErrorOf(parser, source), "no error") << source.substr(0, 40);
    // A missing error alone is not enough, since an empty source raises none either; there must be
    // a tree.
    EXPECT_TRUE(parser.Root()) << source.substr(0, 40);
  }
}

}  // namespace

// The engine component: compiling, running, events and the error report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ecma_type.h"
#include "host/Jorvel.h"
#include "platform/application.h"
#include "tests/support/temp_dir.h"

namespace {

struct Recorder {
  std::vector<std::string> out;
  std::vector<std::string> err;

  void Attach(TJorvel& engine) {
    engine.SetOnStdout([this](TJorvel&, const std::string& s) { out.push_back(s); });
    engine.SetOnStderr([this](TJorvel&, const std::string& s) { err.push_back(s); });
  }
};

// A host class as a host program would add one.
class TJTwiceObject : public TJObject {
 public:
  static const TJClassInfo Class;
  TJTwiceObject(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) {}
  void Twice(const TJValueList& args, TJValue& result) { result.SetInteger(2 * args.Arg(0).AsInteger()); }
};
const TJMethodEntry kTwiceMethods[] = {{"twice", JMethod<&TJTwiceObject::Twice>}};
const TJClassInfo TJTwiceObject::Class = JClass<TJTwiceObject>({.name = "Doubler", .methods = kTwiceMethods});

TEST(Jorvel, AddClassLetsScriptsCreateTheClassByName) {
  TJorvel engine;
  Recorder rec;
  rec.Attach(engine);
  engine.AddClass(TJTwiceObject::Class);
  ASSERT_TRUE(engine.Compile("d = new Doubler(); println(d.twice(21));"));
  engine.Run();
  EXPECT_EQ(rec.out, (std::vector<std::string>{"42\r\n"}));
}

TEST(Jorvel, CompileAndRunPassOutputThroughOnStdout) {
  TJorvel engine;
  Recorder rec;
  rec.Attach(engine);
  ASSERT_TRUE(engine.Compile("print(\"a\"); println(1 + 2);"));
  EXPECT_EQ(engine.Run(), 0);
  EXPECT_EQ(rec.out, (std::vector<std::string>{"a", "3\r\n"}));
}

TEST(Jorvel, UnassigningOnStdoutStopsTheNotifications) {
  TJorvel engine;
  Recorder rec;
  rec.Attach(engine);
  engine.SetOnStdout(nullptr);
  ASSERT_TRUE(engine.Compile("print(\"a\");"));
  engine.Run();
  EXPECT_TRUE(rec.out.empty());
}

TEST(Jorvel, EmptySourceCompilesToNothingWithoutAReport) {
  TJorvel engine;
  Recorder rec;
  rec.Attach(engine);
  EXPECT_FALSE(engine.Compile("  // only a comment\r\n"));
  EXPECT_EQ(engine.Root(), nullptr);
  EXPECT_TRUE(rec.err.empty());
  EXPECT_EQ(engine.Run(), 0);
}

TEST(Jorvel, ASyntaxErrorSetsLastErrorEvenWithoutAnOnStderrHandler) {
  TJorvel engine;
  EXPECT_FALSE(engine.Compile("var x = ;"));
  EXPECT_FALSE(engine.LastError().empty());
  EXPECT_EQ(engine.Root(), nullptr);
}

TEST(Jorvel, AConstantDivisionByZeroIsReportedAsEZDError) {
  TJorvel engine;
  Recorder rec;
  rec.Attach(engine);
  EXPECT_FALSE(engine.Compile("x = 1 / 0;"));
  ASSERT_EQ(rec.err.size(), 1u);
  EXPECT_EQ(rec.err[0], "Exception: EZDError => ");
  EXPECT_EQ(engine.LastError(), "Exception: EZDError => ");
}

TEST(Jorvel, RunResultIsTheReturnedValueOrTheExitStatus) {
  TJorvel engine;
  ASSERT_TRUE(engine.Compile("return 7;"));
  EXPECT_EQ(engine.Run(), 7);
  ASSERT_TRUE(engine.Compile("exit(3); return 9;"));
  EXPECT_EQ(engine.Run(), 3);
}

TEST(Jorvel, AnUncaughtErrorReachesOnStderrWithCrLf) {
  TJorvel engine;
  Recorder rec;
  rec.Attach(engine);
  ASSERT_TRUE(engine.Compile("throw \"x\";"));
  EXPECT_EQ(engine.Run(), 0);
  ASSERT_EQ(rec.err.size(), 1u);
  EXPECT_EQ(rec.err[0], "Exception: EThrow => \r\n");
  EXPECT_EQ(engine.LastError(), rec.err[0]);
}

TEST(Jorvel, AnErrorKeepsItsReportedTextAndItsPlaceApart) {
  struct Case {
    const char* source;
    const char* lastError;
    int32_t line;
    const char* thrown;  // nullptr: the report has no thrown value
  };
  const Case cases[] = {
      {"a = 1;\r\nb = ;\r\n", "SyntaxError: Line( 2 ) Text( ; )", 2, nullptr},
      {"x = 1;\r\n\r\ny = 1 / 0;\r\n", "Exception: EZDError => ", 3, nullptr},
      {"function f() {\r\n  return g;\r\n}\r\nf();\r\n", "Exception: ENameError => g\r\n", 2, nullptr},
      {"x = 1;\r\nthrow 'boom';\r\n", "Exception: EThrow => \r\n", 2, "boom"},
      {"throw new Array(1, 2);\r\n", "Exception: EThrow => \r\n", 1, "1,2"},
      // Raised in a try block without a catch: the place where it was raised.
      {"try {\r\n  bad();\r\n}\r\nvar v = 1;\r\n", "Exception: ENameError => bad\r\n", 2, nullptr},
      {"for (i = 0; i < 2; i++)\r\n  z = zz;\r\n", "Exception: ENameError => zz\r\n", 2, nullptr},
      // A branch that only returns: the place of the return statement.
      {"function f(n) {\r\n  if (n > 1)\r\n    return n / 0;\r\n  return 1;\r\n}\r\nf(2);\r\n",
       "Exception: EZDError => \r\n", 3, nullptr},
      {"try { bad(); }\r\ncatch (e) {\r\n  throw e;\r\n}\r\n", "Exception: EThrow => \r\n", 3, "ENameError"},
  };
  for (const Case& c : cases) {
    TJorvel engine;
    Recorder rec;
    rec.Attach(engine);
    if (engine.Compile(c.source, "s.jvs")) engine.Run();
    ASSERT_EQ(rec.err.size(), 1u) << c.source;
    EXPECT_EQ(rec.err[0], c.lastError) << c.source;
    EXPECT_EQ(engine.LastError(), c.lastError) << c.source;
    EXPECT_EQ(engine.LastErrorPlace().File, "s.jvs") << c.source;
    EXPECT_EQ(engine.LastErrorPlace().Line, c.line) << c.source;
    EXPECT_EQ(engine.LastThrownText().value_or("(none)"), c.thrown ? c.thrown : "(none)") << c.source;
  }
  EXPECT_EQ(PlaceLine(TJSourcePlace{"lib/strutil.jvs", 12}), "  at lib/strutil.jvs line 12");
  EXPECT_EQ(PlaceLine(TJSourcePlace{"", 3}), "  at line 3");
  EXPECT_EQ(PlaceLine(TJSourcePlace{}), "");
}

TEST(Jorvel, RunValuesConvertsHostValues) {
  TJorvel engine;
  Recorder rec;
  rec.Attach(engine);
  ASSERT_TRUE(engine.Compile(
      "for (i = 0; i < args.length; i++) println(typeof(args[i]));"
      "print(args[0], args[1], args[2], args[3]);"));
  engine.RunValues({HostValue(int32_t{5}), HostValue(true), HostValue(std::string("s")),
                    HostValue(int64_t{0x100000002}), HostValue(HostUntyped{})});
  EXPECT_EQ(rec.out, (std::vector<std::string>{"number\r\n", "boolean\r\n", "string\r\n", "number\r\n",
                                               "undefined\r\n", "5", "true", "s", "2"}));
}

TEST(Jorvel, TheStepHookCanAbortARun) {
  TJorvel engine;
  Recorder rec;
  rec.Attach(engine);
  bool done = false;
  engine.SetOnDone([&done](TJorvel&) { done = true; });
  engine.SetOnStep([](TJorvel&, bool& abort) { abort = true; });
  ASSERT_TRUE(engine.Compile("print(1);"));
  EXPECT_EQ(engine.Run(), 0);
  EXPECT_TRUE(rec.out.empty());
  EXPECT_EQ(rec.err, (std::vector<std::string>{"Abort Script\r\n"}));
  EXPECT_TRUE(done);
}

TEST(Jorvel, EvaluatedCodeRunsUnderTheCallersStepHookWithTheCallersClasses) {
  // A host that stops runaway scripts stops a long loop in evaluated code
  // too; the handler sees how deep the eval is.
  TJorvel engine;
  Recorder rec;
  rec.Attach(engine);
  engine.AddClass(TJTwiceObject::Class);
  int steps = 0;
  std::vector<int32_t> depths;
  engine.SetOnStep([&](TJorvel& sender, bool& abort) {
    if (depths.empty() || depths.back() != sender.EvalDepth()) depths.push_back(sender.EvalDepth());
    abort = ++steps > 50;
  });
  ASSERT_TRUE(engine.Compile(
      "println(eval(\"return eval('return new Doubler().twice(4);');\"));"
      "eval(\"for (i = 0; i < 100000000; i++) {}\");"
      "println(\"not reached\");"));
  EXPECT_EQ(engine.Run(), 0);
  EXPECT_EQ(rec.out, (std::vector<std::string>{"8\r\n"}));
  EXPECT_EQ(rec.err, (std::vector<std::string>{"Abort Script\r\n"}));
  EXPECT_EQ(depths, (std::vector<int32_t>{0, 1, 2, 0, 1, 0}));
}

TEST(Jorvel, LibraryPathIsACopy) {
  TJorvel engine("dir/script.jvs");
  ASSERT_GE(engine.LibraryPath().size(), 3u);
  EXPECT_EQ(engine.LibraryPath()[0], "");
  EXPECT_EQ(engine.LibraryPath()[2], "dir/");
  std::vector<std::string> mine{"a/", "b/"};
  engine.SetLibraryPath(mine);
  mine.push_back("c/");
  EXPECT_EQ(engine.LibraryPath(), (std::vector<std::string>{"a/", "b/"}));
}

TEST(Jorvel, EvalImportsFromTheScriptsDirectoryToo) {
  // The evaluating component is made like the calling one, so its library
  // path holds the script's directory although the current directory differs.
  const TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  TempDir::Write(dir.Path("evallib.jvs"), "function g() { return 5; }\r\n");
  TJorvel engine(dir.Path("main.jvs"));
  Recorder rec;
  rec.Attach(engine);
  ASSERT_TRUE(engine.Compile("println(eval(\"import evallib; return evallib.g();\"));"));
  engine.Run();
  EXPECT_EQ(rec.out, (std::vector<std::string>{"5\r\n"}));
}

TEST(Jorvel, OnDebugoutTracesTheTokensOfACompile) {
  TJorvel engine;
  std::vector<std::string> trace;
  engine.SetOnDebugout([&trace, &engine](TJorvel& sender, const std::string& s) {
    EXPECT_EQ(&sender, &engine);
    trace.push_back(s);
  });
  ASSERT_TRUE(engine.Compile("a = \"x y\";"));
  EXPECT_EQ(trace, (std::vector<std::string>{"295( a )", "316( = )", "294( x y )", "305( ; )"}));
  // The hook stays in the lexer, but the bridge asks for the handler each time.
  engine.SetOnDebugout(nullptr);
  trace.clear();
  ASSERT_TRUE(engine.Compile("b;"));
  EXPECT_TRUE(trace.empty());
}

TEST(Jorvel, ErrorCaptionNamesTheScriptFileOnceThereIsOne) {
  TJorvel engine;
  EXPECT_EQ(engine.ErrorCaption(), platform::ApplicationTitle());
  engine.CompileFile("no/such/dir/test.jvs");
  EXPECT_EQ(engine.ErrorCaption(), platform::ApplicationTitle() + " - test.jvs");
}

TEST(Jorvel, CompileFileOfAMissingFileFailsSilentlyAndKeepsTheName) {
  TJorvel engine;
  Recorder rec;
  rec.Attach(engine);
  EXPECT_FALSE(engine.CompileFile("no/such/file.jvs"));
  EXPECT_EQ(engine.ScriptFile(), "no/such/file.jvs");
  EXPECT_TRUE(rec.err.empty());
}

}  // namespace

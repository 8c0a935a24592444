// The evaluator and the engine's lifetime, through compiled scripts.
#include <gtest/gtest.h>

#include <string>

#include "engine/ecma_evaluator.h"
#include "engine/ecma_fast_paths.h"
#include "tests/engine/engine_harness.h"

namespace {

using engine_test::ScriptCase;
using engine_test::TLibraryHost;
using engine_test::TScriptHost;

// Holds no state of its own: gtest runs the one test body below once per row of the tables, and
// PrintTo in the harness shows a row by its name.
class Scripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(Scripts, PrintWhatTheyShould) {
  // A host per row gives the script an engine with empty tables, so rows can reuse names such as
  // f, o and x without seeing one another's values.
  TScriptHost host;
  // Output puts run-time reports behind a "|" and a syntax error behind "compile: ", so an
  // expected text that starts with "|" means the script compiled, printed nothing and then failed.
  // The script is streamed because the parameter itself shows just the row's name.
  EXPECT_EQ(host.Output(GetParam().script), GetParam().output) << GetParam().script;
}

// The order pinned here differs from standard ECMAScript: binary operators evaluate the right
// operand first, a conditional evaluates both branches before its condition, and && calls its
// right side even when the left is false. So c() ? f() : g() prints g, f, c and then the chosen 1.
// In f().n += 1 the call runs twice, giving "ff" before the 2. Reordering evaluation changes what
// scripts print.
const ScriptCase kEvaluationOrder[] = {
    {"right operand first", "function f(){print('f');return 1;} function g(){print('g');return 2;} x = f() + g();",
     "gf"},
    {"both sides of logical operators", "function b(){print('b');return true;} x = false && b(); print(x);",
     "bfalse"},
    {"conditional else then condition",
     "function f(){print('f');return 1;} function g(){print('g');return 2;} function c(){print('c');return true;}"
     " print(c() ? f() : g());",
     "gfc1"},
    {"undefined left of && raises", "x = nothere && true;", "|Exception: ENameError => nothere\r\n"},
    {"postfix member leaves the object", "o = {k: 1}; print(o.k++); print(o.k);", "11"},
    {"prefix on a double stores an integer", "x = 2.5; ++x; print(x, typeof x);", "3number"},
    {"compound assignment to a member of a call evaluates it twice",
     "o = {n: 1}; function f(){print('f'); return o;} f().n += 1; print(o.n);", "ff2"},
    {"index evaluates only the last expression", "o = {b: 7}; function a(){print('a');} print(o[a(), 'b']);", "7"},
    {"callee before arguments", "function f(){print('f'); return function2;} function function2(x){print(x);}"
     " function arg(){print('arg'); return 'v';} f()(arg());",
     "fargv"},
    {"object literal keeps the first of a repeated name", "o = {a: 1, a: 2}; print(o.a);", "1"},
    {"void is null and delete keeps the name", "x = 5; print(void x); delete x; print(typeof x);", "nullundefined"},
    {"comma evaluates left first", "function f(){print('f');} function g(){print('g'); return 3;} print((f(), g()));",
     "fg3"},
    {"super.name is a syntax error at run time", "class A { function m(){ return super.m; } } a = new A(); a.m();",
     "|Exception: ESyntaxError => super\r\n"},
};
// The prefix becomes part of the test names and has to differ between the tables, since they
// instantiate the same suite.
INSTANTIATE_TEST_SUITE_P(EvaluationOrder, Scripts, ::testing::ValuesIn(kEvaluationOrder));

// Operators on variables of the running call: the evaluator reads such
// operands in place and computes numbers inline, with the same results as
// the general operators.
const ScriptCase kLocalOperands[] = {
    {"left operand changes the right variable", "function f(){ x = 1; y = (x = 5) + x; print(y); } f();", "6"},
    {"left operand adds variables after the right one is read",
     "function f(){ a = 1; b = (c = 2, d = 3, e = 4, g = 5, h = 6, i = 7, j = 8, k = 9, l = 10) + a; print(b); } f();",
     "11"},
    {"integers and doubles mixed",
     "function f(){ a = 1; b = 1.0; c = 2.5; print(a == b, a === b, a < c, b >= a, a * c, 7 / 2, a + 0.5, c - a,"
     " c == 2.5, c != b); } f();",
     "truefalsetruetrue2.53.51.51.5truetrue"},
    {"double overflow takes the operator's sign",
     "function f(){ a = 1e308; b = 10; print(a * b, ' ', -a * b, ' ', a + a, ' ', -a - a); } f();",
     "infinity -infinity infinity -infinity"},
    {"integer arithmetic and ++ wrap",
     "function f(){ a = 2147483647; a++; b = 2147483647; c = -2147483647 - 1;"
     " print(a, ' ', b + 1, ' ', b * 2, ' ', c - 1, ' ', c--, ' ', --c); } f();",
     "-2147483648 -2147483648 -2 2147483645 2147483647 2147483647"},
    {"double divided by integer zero raises", "function f(){ a = 1.5; b = 0; print(a / b); } f();",
     "|Exception: EZDError => \r\n"},
    {"strings with numbers", "function f(){ a = 'x'; b = 2; print(a + b, b + a, b * 1.5); } f();", "x22x3"},
};
// In (x = 5) + x the right x is read as 1 before the left side assigns 5, hence 6 and not 10. The
// row with nine new variables checks that the 1 read from a survives their creation: 10 + 1 = 11.
// The wrapping row also shows arguments evaluated last to first: c starts at -2147483648, --c
// wraps to 2147483647, c-- yields that and leaves 2147483646, and c - 1 then gives 2147483645.
INSTANTIATE_TEST_SUITE_P(LocalOperands, Scripts, ::testing::ValuesIn(kLocalOperands));

// Assignment inside a function makes a local, while reading falls back to the main table but not
// to the caller's locals. In a method call the object becomes `this`, and members of Global such
// as print are then reached through the name Global; variables of the main table stay visible, as
// the rows returning k show. Rows that print inside a method or a `with` therefore write
// Global.print.
const ScriptCase kScoping[] = {
    {"assignment in a function is local", "x = 1; function f(){ x = 2; } f(); print(x);", "1"},
    {"locals vanish after the call", "function f(){ y = 5; print(y); } f(); print(y);",
     "5|Exception: ENameError => y\r\n"},
    {"callee does not see caller locals", "function g(){ return z; } function f(){ z = 1; return g(); } print(f());",
     "|Exception: ENameError => z\r\n"},
    {"recursion has fresh locals",
     "function f(n){ if (n == 0) return 0; v = n; r = f(n - 1); return v + r; } print(f(4));", "10"},
    {"missing parameters stay undefined names", "function f(a, b){ print(a); print(b); } f(1);",
     "1|Exception: ENameError => b\r\n"},
    {"method this hides the Global members", "function function2(){ print(1); } o = {}; o['m'] = function2; o.m();",
     "|Exception: ENameError => print\r\n"},
    {"Global reaches them", "function m(){ Global.print(this.k); } o = {}; o['m'] = m; o['k'] = 4; o.m();", "4"},
    {"binding stays after a member read", "function f(){ return this.k; } o = {k: 3}; o['f'] = f; o.f(); g = f; print(g());",
     "3"},
    {"with makes the object this", "o = {v: 9}; with (o) { Global.print(v); }", "9"},
    // A name once missing from `this` is found there as soon as it is added.
    {"a member added later hides the global",
     "k = 1; function f(){ return k; } o = {}; o['f'] = f; print(o.f()); o['k'] = 2; print(o.f());", "12"},
    {"another this is asked afresh",
     "k = 1; function f(){ return k; } a = {}; b = {k: 3}; a['f'] = f; b['f'] = f; print(a.f()); print(b.f());",
     "13"},
    {"a with object gaining the name",
     "k = 1; o = {}; for (i = 0; i < 2; i++) { with (o) { Global.print(k); } o['k'] = 7; }", "17"},
    {"with of a non-object", "with (1) {}", "|Exception: ETypeError => \r\n"},
    {"__Global__ names the main table", "x = 4; print(__Global__.x); function f(){ x = 6; return __Global__.x; } print(f());",
     "46"},
    {"a namespace member that is missing is undefined", "print(typeof __Global__.nothing);", "undefined"},
    {"arguments counts an integer as a length", "function f(){ return arguments.length; } print(f(5), f('5'), f(1, 2));",
     "512"},
    {"arguments of a huge count costs nothing", "function f(n){ return n; } print(f(100000000));", "100000000"},
    {"a negative count is the one element", "function f(){ return arguments.length + ':' + arguments[0]; } print(f(-1));",
     "1:-1"},
    {"arguments may be assigned", "function f(){ arguments = 3; return arguments; } print(f(1, 2));", "3"},
};
// The recursion row adds 4 + 3 + 2 + 1 + 0 = 10, which needs v to keep its own value in each call
// while the inner calls run. In the arguments row a single integer is taken as a length, so f(5)
// gives 5, while f('5') has one element and f(1, 2) has two: "512". The `with` row prints the main
// table's k first and, once o has gained k, the object's 7.
INSTANTIATE_TEST_SUITE_P(Scoping, Scripts, ::testing::ValuesIn(kScoping));

// An error stays pending while the statement list goes on: later expression statements are
// skipped, a var still runs its initialiser, and a catch further down the same list picks the
// error up. If none does, it is raised at the end of the list. That is why try, catch and finally
// also appear apart from each other in these rows. A catch gets the thrown value itself, or the
// class name when the engine raised the error.
const ScriptCase kControlFlow[] = {
    {"uncaught throw", "throw 'x';", "|Exception: EThrow => \r\n"},
    {"catch receives a thrown value", "try { throw 'x'; } catch (e) { print(e); }", "x"},
    {"catch receives the class name of an error", "try { nothere; } catch (e) { print(e); }", "ENameError"},
    {"return inside try with an empty catch",
     "function f(){ try { return 1; } catch (e) {} print('after'); return 2; } print(f());", "1"},
    {"finally after return", "function f(){ try { return 1; } finally { print('fin'); } return 2; } print(f());",
     "fin1"},
    {"finally after break",
     "for (i = 0; i < 3; i++) { try { break; } finally { print('fin'); } print('no'); } print(i);", "fin1"},
    {"finally after continue", "i = 0; while (i < 2) { i++; try { continue; } finally { print(i); } print('no'); }",
     "12"},
    {"error in catch skips finally",
     "try { throw 1; } catch (e) { nothere; } finally { print('fin'); }", "|Exception: ENameError => nothere\r\n"},
    {"var runs while an error is pending, expressions do not",
     "function v(){ print('v'); return 1; } try { throw 1; } var a = v(); print('skipped'); catch (e) { print('c'); }",
     "vc"},
    {"catch without try does nothing, finally without try runs", "catch (e) { print('c'); } finally { print('f'); }",
     "f"},
    {"for increments once more after break", "for (i = 0; i < 10; i++) { if (i == 3) break; } print(i);", "4"},
    {"for increments after return",
     "o = {n: 0}; function g(){ o.n = o.n + 1; return 99; } function f(){ for (;; g()) { return 7; } } x = f();"
     " print(x, o.n);",
     "71"},
    {"for increments after an error", "i = 0; try { for (;; i++) { throw 1; } } catch (e) {} print(i);", "1"},
    {"do-while continue checks the condition", "n = 0; do { n++; continue; } while (false); print(n);", "1"},
    {"break in a called function", "function f(){ break; } while (true) { f(); }",
     "|Exception: ESyntaxError => break\r\n"},
    {"continue outside a loop", "continue;", "|Exception: ESyntaxError => continue\r\n"},
    {"pending error raised at the end of the list", "try { throw 'a'; } print('no');",
     "|Exception: EThrow => \r\n"},
    {"top-level return ends the run", "print(1); return 5; print(2);", "1"},
    {"nested try in a loop", "for (i = 0; i < 3; i++) { try { if (i == 1) throw i; print(i); } catch (e) { print('c' + e); } }",
     "0c12"},
    {"calling a non-function", "x = 1; x();", "|Exception: ECallError => call error\r\n"},
    {"calling a class", "class A {} A();", "|Exception: ECallError => \r\n"},
};
// A for loop runs its increment once more however the body ends: a break at i == 3 leaves i at 4,
// a return still calls g() and so o.n becomes 1, and a throw leaves i at 1. An error inside a
// catch goes straight out, past the finally that follows it.
INSTANTIATE_TEST_SUITE_P(ControlFlow, Scripts, ::testing::ValuesIn(kControlFlow));

// A base class's constructor is inherited as an ordinary method but is not run by new of the
// derived class. In the getMethods row the first B is printed by the constructor; the list after
// it starts with A and B, followed by the built-in methods. When a method and a variable share a
// name, the one declared later wins.
const ScriptCase kClasses[] = {
    {"members, constructor and class name",
     "class A { x = 1; function A(){ this['y'] = 2; } } a = new A(); print(a, a.x, a.y, typeof a.A);",
     "[A]12function"},
    {"only the own constructor runs",
     "class A { function A(){ Global.print('A'); } } class B extends A { function B(){ Global.print('B'); } }"
     " b = new B();"
     " print(b.getMethods());",
     "BA\r\nB\r\ngetKeys\r\ngetMethods\r\ngetProperties\r\nhasKey\r\nremoveKey\r\ntoString"},
    {"member without initialiser is null", "class A { m; } print(new A().m);", "null"},
    {"methods see their instance", "class C { n = 0; function inc(){ this.n = this.n + 1; return this.n; } }"
     " c = new C(); c.inc(); print(c.inc());",
     "2"},
    {"instances have their own method records",
     "class C { n; function C(v){ this.n = v; } function get(){ return this.n; } }"
     " a = new C(1); b = new C(2); f = a.get; b.get; print(f(), a.get === b.get);",
     "1true"},
    {"a derived method hides the base one",
     "class A { function m(){ return 'A'; } } class B extends A { function m(){ return 'B'; } } print(new B().m());",
     "B"},
    {"a class extending itself", "class A extends A {} new A();", "|Exception: ENameError => A\r\n"},
    {"classes extending each other", "class A extends B {} class B extends A {} new A();",
     "|Exception: ENameError => A\r\n"},
    {"new of an unknown name", "x = new Nothing();", "|Exception: ENameError => Nothing\r\n"},
    {"a later variable hides a method of the same name", "class A { function m(){} m = 3; } print(new A().m);",
     "3"},
    {"a later method hides a variable of the same name", "class A { m = 3; function m(){} } print(typeof new A().m);",
     "function"},
    {"class instances delete their built-ins on their own",
     "class A {} a = new A(); b = new A(); a.removeKey('toString'); print(b.toString(), a.hasKey('toString'));",
     "[A]false"},
};
// The row with f = a.get reads b.get before calling f and still gets 1, so reading a method from
// one instance must not rebind the one taken from another, although the two compare as equal with
// ===.
INSTANTIATE_TEST_SUITE_P(Classes, Scripts, ::testing::ValuesIn(kClasses));

// Names come in sorted order in the first row, a before b though b was written first, and members
// holding functions are left out. The names row uses leading spaces and a line break to check that
// a name reaches the loop variable unaltered; the \n of a double-quoted script string is stored as
// CR LF, hence the \r\n in the output.
const ScriptCase kForIn[] = {
    {"visits data members and properties, not methods",
     "function f(){} o = {b: 1, a: 2}; o['f'] = f; for (k in o) print(k, ';');", "a;b;"},
    {"an object without data runs zero times", "for (k in {}) print('x'); print('done');", "done"},
    {"a non-object", "for (k in 5) print(k);", "|Exception: ETypeError => \r\n"},
    {"names arrive intact", "o = {}; o['  x'] = 1; o[\"a\\nb\"] = 2; for (k in o) print('[', k, ']');",
     "[  x][a\r\nb]"},
    {"break and continue", "o = {a: 1, b: 2, c: 3}; for (k in o) { if (k == 'a') continue; if (k == 'c') break; print(k); }",
     "b"},
    {"arrays list their indices", "for (k in [5, 6]) print(k);", "01"},
};
INSTANTIATE_TEST_SUITE_P(ForIn, Scripts, ::testing::ValuesIn(kForIn));

// --- Engine lifetime -------------------------------------------------------

TEST(EngineRun, ResultIsTheTopLevelReturnOrZero) {
  TScriptHost host;
  ASSERT_TRUE(host.Compile("return 7;"));
  EXPECT_EQ(host.Run(), 7);
  ASSERT_TRUE(host.Compile("x = 1;"));
  EXPECT_EQ(host.Run(), 0);
  // An uncaught error also yields 0, so the result alone does not tell a failed run from one
  // without a return; the report does.
  ASSERT_TRUE(host.Compile("throw 1;"));
  EXPECT_EQ(host.Run(), 0);
}

TEST(EngineRun, ASecondRunStartsClean) {
  TScriptHost host;
  ASSERT_TRUE(host.Compile("try { print(n); } catch (e) { print(e); } n = 1; o = {};"));
  host.Run();
  EXPECT_EQ(host.out, "ENameError");
  EXPECT_GT(host.engine.RunFactory().Count(), 0);
  // Runs the same compiled tree again without parsing. The n set by the first run must be gone, so
  // reading it fails a second time. Run leaves the host's texts alone, which is why out now holds
  // the name twice.
  host.Run();
  EXPECT_EQ(host.out, "ENameErrorENameError");
}

TEST(EngineRun, ObjectsOfAnEarlierRunAreFreed) {
  TScriptHost host;
  // The two objects refer to each other and the list holds both, so they can go only if the engine
  // frees a run's objects without waiting for the references between them to disappear. They
  // outlive their own run and are dropped by the next one, whose script makes no object and so
  // leaves a count of 0.
  ASSERT_TRUE(host.Compile("a = {}; b = {}; a['b'] = b; b['a'] = a; list = [a, b];"));
  host.Run();
  EXPECT_GT(host.engine.RunFactory().Count(), 0);
  ASSERT_TRUE(host.Compile("x = 1;"));
  host.Run();
  EXPECT_EQ(host.engine.RunFactory().Count(), 0);
}

TEST(EngineRun, StepHookCanAbortAndDoneStillFires) {
  TScriptHost host;
  int steps = 0;
  bool done = false;
  // Sets abort to true at the third call alone. The hook is asked before a statement runs, so
  // print(3) is stopped before it prints and "12" remains.
  host.engine.Evaluator().OnStep = [&steps](TJEngine&, bool& abort) { abort = ++steps == 3; };
  host.engine.OnDone = [&done](TJEngine&) { done = true; };
  EXPECT_EQ(host.Output("print(1); print(2); print(3); print(4);"), "12|Abort Script\r\n");
  EXPECT_TRUE(done);
  EXPECT_FALSE(host.engine.Running());
  steps = 0;
  // A fresh hook that aborts at once shows that the engine accepts another run after an aborted
  // one, and that nothing is printed when the first statement is refused.
  host.engine.Evaluator().OnStep = [](TJEngine&, bool& abort) { abort = true; };
  EXPECT_EQ(host.Output("print(1);"), "|Abort Script\r\n");
}

TEST(EngineRun, StepHookIsAskedBeforeEveryStatementOfACalledBody) {
  TScriptHost host;
  int steps = 0;
  // The declaration and the call, then per call the body block, its print and its return.
  host.engine.Evaluator().OnStep = [&steps](TJEngine&, bool& abort) { abort = ++steps == 10; };
  // Steps 1 and 2 are the declaration and the outer call, 3 to 5 belong to f(0) and 6 to 8 to
  // f(1). In f(2) the block is step 9 and its print step 10, which is aborted, so 2 is not
  // printed.
  EXPECT_EQ(host.Output("function f(n){ print(n); return f(n + 1); } f(0);"), "01|Abort Script\r\n");
  EXPECT_EQ(steps, 10);
}

TEST(EngineRun, ARunStartedDuringARunReturnsZeroAtOnce) {
  TScriptHost host;
  int32_t inner = -1;
  host.engine.Evaluator().OnStep = [&](TJEngine& engine, bool&) {
    // The -1 marks that no nested run was tried yet, so the hook tries just once. It passes the
    // same program, which would return 3 if it really ran; the 0 shows that the call was turned
    // away, and the outer run still ends with its own 3.
    if (inner == -1) inner = engine.Run(host.parser.Root());
  };
  ASSERT_TRUE(host.Compile("return 3;"));
  EXPECT_EQ(host.Run(), 3);
  EXPECT_EQ(inner, 0);
}

TEST(EngineRun, NewObjectHookFiresOnlyForNew) {
  TScriptHost host;
  std::vector<std::string> made;
  host.engine.OnNewObject = [&made](TJEngine&, TJObject* object) { made.push_back(object->GetClassName()); };
  // Makes objects in five ways: by new, by both kinds of literal and as a call's arguments. Just
  // the two written with new may reach the hook, in script order.
  ASSERT_TRUE(host.Compile("a = new Object(); b = {}; c = [1]; function f(){ return arguments; } f(); d = new Array(2);"));
  host.Run();
  EXPECT_EQ(made, (std::vector<std::string>{"Object", "Array"}));
}

TEST(EngineRun, ClearFreesTheRunsObjects) {
  TScriptHost host;
  ASSERT_TRUE(host.Compile("a = {}; a['self'] = a;"));
  host.Run();
  // Frees at once what would otherwise stay until the next run, including an object that refers to
  // itself, and empties the function records as well.
  host.engine.Clear();
  EXPECT_EQ(host.engine.RunFactory().Count(), 0);
  EXPECT_EQ(host.engine.Functions().Count(), 0);
}

TEST(EngineRun, SingletonsDropMembersOfAnEarlierRun) {
  TScriptHost host;
  // Stores in the Global object and its args array things that belong to the run, an object and a
  // function, next to plain values, a number and a string. The Global object itself outlives the
  // run, so members pointing at the run's objects must be removed before those are gone.
  ASSERT_TRUE(host.Compile("function g(){} Global['keep'] = {}; Global['f'] = g; Global['n'] = 5;"
                           " Global.args.add({}, 'text'); p = Global.print; o = {}; o['p'] = p; o.p;"));
  host.Run();
  // The member is still there after the run has ended: the cleaning belongs to the next run, not
  // to the end of this one.
  EXPECT_TRUE(host.engine.GlobalObject()->HasKey("keep"));
  // The run's objects and records are gone; the singleton keeps nothing of them.
  ASSERT_TRUE(host.Compile("print(Global.hasKey('keep'), Global.hasKey('f'), Global.n, typeof(Global.args[0]),"
                           " Global.args[1]);"));
  host.Run();
  // Members that held the run's object and function are gone and the 5 stays. In args the slot of
  // the freed object remains as undefined, so 'text' keeps its index 1. Adding err makes a report
  // show up in the comparison.
  EXPECT_EQ(host.out + host.err, "falsefalse5undefinedtext");
}

TEST(EngineRun, MembersReadFromPrimitivesDoNotAccumulate) {
  TScriptHost host;
  ASSERT_TRUE(host.Compile("s = 'abc'; for (i = 0; i < 10000; i++) { t = s.toString(); o = {}; }"));
  host.Run();
  // Each pass reads a method from a string value and replaces the object in o. A count below 10
  // after 10000 passes means that both kinds of temporary are released while the script runs, not
  // just when it ends.
  EXPECT_LT(host.engine.RunFactory().Count(), 10);
}

// --- The library the engine is made with ------------------------------------

// A class that wraps string values: `size` is read from the value itself,
// `shout` is a method of the wrapper.
class TJTextProbe : public TJObject {
 public:
  static const TJClassInfo Class;
  // The text stays empty when the wrapper is made without an argument.
  TJTextProbe(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory, Class) {
    if (HasArguments(args, 1)) text_ = args->Item(0).AsString();
  }

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];
  // Gets the string value itself, with no TJTextProbe made for it. Returning false declines the
  // name, which leaves members such as shout to a wrapper object.
  static bool ReadSize(const TJValue& text, std::string_view name, TJValue& out) {
    if (name != "size") return false;
    out.SetInteger(static_cast<int32_t>(text.StringValue().size()));
    return true;
  }
  void Shout(const TJValueList&, TJValue& result) { result.SetString(text_ + "!"); }
  void GetSize(TJValue& value) { value.SetInteger(-1); }  // a wrapper made by new
  std::string text_;
};
// This table and the next one stand before Class because its initialiser refers to them, and
// static members defined in one file are initialised in the order of their definitions.
const TJMethodEntry TJTextProbe::kMethods[] = {{"shout", JMethod<&TJTextProbe::Shout>}};
const TJPropertyEntry TJTextProbe::kProperties[] = {
    {"size", TJPropertyType::Integer, JGetter<&TJTextProbe::GetSize>, nullptr},
};
const TJClassInfo TJTextProbe::Class = JClass<TJTextProbe>({
    .name = "TextProbe",
    .methods = kMethods,
    .properties = kProperties,
    .valueReads = ReadSize,
});

// Takes the place of RegisterCoreClasses when passed to the host. Registering the class makes `new
// TextProbe` work in scripts; naming it as the wrapper for vtString makes it answer for members of
// string values.
void TextProbeLibrary(TJEngine& engine) {
  engine.RegisterClass(TJTextProbe::Class);
  engine.SetWrapperClass(vtString, TJTextProbe::Class);
}

TEST(EngineLibrary, AnEngineWithoutOneKnowsOnlyPlainObjects) {
  // With no library there is no print either, so these scripts hand their answer back through
  // return.
  TScriptHost host(nullptr);
  const ScriptCase cases[] = {
      {"an array literal is a plain object", "return [1, 2].length;", "|Exception: ENameError => length\r\n"},
      {"a string value has no members", "return 'ab'.length;", "|Exception: ENameError => length\r\n"},
      {"there is no class but Object", "return new Array();", "|Exception: ENameError => Array\r\n"},
      {"the Global object is a plain one", "this['x'] = 2; return x + this.hasKey('x');", "3"},
  };
  for (const ScriptCase& c : cases) {
    ASSERT_TRUE(host.Compile(c.script)) << c.name;
    host.out.clear();
    // The cases share one host, and neither Compile nor Run empties the texts, so a report of the
    // case before would otherwise be taken for this one's.
    host.err.clear();
    const int32_t result = host.Run();
    // A case's output is the run's result in decimal, or the report behind a "|". In the last case
    // x is 2 and hasKey gives true, which adds as 1, hence "3".
    EXPECT_EQ(host.err.empty() ? std::to_string(result) : "|" + host.err, c.output) << c.name;
  }
}

TEST(EngineLibrary, TheStringWrapperClassIsTheLibrarysAndReadsItsPropertiesFromTheValue) {
  // The probe's size differs between the value and a wrapper, to show which
  // one answered: without fast paths a wrapper answers every read.
  if (!kFastPaths) GTEST_SKIP() << "reads from the value are a fast path";
  TScriptHost host(TextProbeLibrary);
  // 'abc'.size from the value, 'ab'.shout() on a wrapper, size of an object made by new from its getter.
  ASSERT_TRUE(host.Compile("return 'abc'.size * 100 + 'ab'.shout().size * 10 - new TextProbe('ab').size;"));
  // The weights keep the three answers apart: 3 * 100 from the value 'abc', 3 * 10 from the value
  // "ab!", and minus -1 from the getter, together 331. A getter answering the first read would
  // contribute -100 instead.
  EXPECT_EQ(host.Run(), 331);
  EXPECT_EQ(host.err, "");
}

// --- Faults that end the run with a report ---------------------------------

TEST(EngineFaults, EndlessRecursionIsAReportedError) {
  TScriptHost host;
  // Runs first to show that the overflow is reported as a script error; the same host is then used
  // again, so the engine has to be back in a state that accepts a run.
  EXPECT_EQ(host.Output("function f(n){ return f(n + 1); } f(0);"), "|Exception: EStackOverflow => stack overflow\r\n");
  // The engine is usable afterwards.
  EXPECT_EQ(host.Output("print(1);"), "1");
}

TEST(EngineFaults, DeeplyNestedExpressionsEndWithAReport) {
  // Deeper than the parser allows: the evaluator must stop by itself.
  TScriptHost host;
  // Builds the tree by hand with the parser's own factories, since script text this deep would be
  // refused before the evaluator saw it. The result is half a million minus signs, one inside the
  // other, around a 1.
  TJExprFactory& exprs = host.parser.ExprFactory();
  TJExpr* expr = exprs.MakeInteger(1);
  for (int i = 0; i < 500000; ++i) expr = exprs.MakeUnary(ekMinus, expr);
  TJStatement* statement = host.parser.StatementFactory().MakeExprStatement(expr);
  EXPECT_EQ(host.engine.Run(statement), 0);
  EXPECT_EQ(host.err, "Exception: EStackOverflow => stack overflow\r\n");
}

TEST(EngineFaults, DeepRecursionCanBeCaught) {
  TScriptHost host;
  // The handler has to be able to run after the overflow, so the stack must have been given back
  // down to the level of the try. As with other engine errors, e is the class name.
  EXPECT_EQ(host.Output("function f(n){ return f(n + 1); } try { f(0); } catch (e) { print(e); }"), "EStackOverflow");
}

// Evaluates, in an engine of its own, a text that calls eval again: eval
// nested without end, as a script that evaluates itself would be.
int evalDepth = 0;
// Ignores the text it is given. Each call makes a new engine that has this same function as its
// eval, so the nesting uses up the native stack across engines, not the depth of a single one. The
// result is set from the inner run, which returns 5 if its eval comes back.
TJValue EvaluateAgain(const std::string&, const std::function<void(const std::string&)>&) {
  ++evalDepth;
  TScriptHost inner;
  inner.engine.OnEval = EvaluateAgain;
  TJValue result;
  if (inner.Compile("r = eval('again'); return 5;")) result.SetInteger(inner.Run());
  return result;
}

TEST(EngineFaults, EvalNestedWithoutEndEndsWithoutACrash) {
  TScriptHost host;
  host.engine.OnEval = EvaluateAgain;
  evalDepth = 0;
  // The innermost engine ends with the stack error (reported nowhere, as eval
  // reports nothing); every engine above it goes on.
  EXPECT_EQ(host.Output("print(eval('start'));"), "5");
  // Guards against a pass without real nesting, for instance when the first inner engine already
  // failed.
  EXPECT_GT(evalDepth, 10);
}

TEST(EngineFaults, ImportingTheMainTableIsAnError) {
  TLibraryHost host;
  ASSERT_TRUE(host.Ready());
  // The file really exists, so the error comes from the name and not from a library that could not
  // be found. The name is refused although its case differs from the __Global__ that scripts use.
  host.WriteLibrary("__GLOBAL__.jvs", "y = 1;\r\n");
  EXPECT_EQ(host.Output("x = 1; import __GLOBAL__; print('no');"), "|Exception: ENameError => __GLOBAL__\r\n");
}

TEST(EngineFaults, ALibraryImportedTwiceKeepsItsFirstTableUsable) {
  TLibraryHost host;
  ASSERT_TRUE(host.Ready());
  host.WriteLibrary("lib.jvs", "v = 1; function get(){ return v; }\r\n");
  // The second import puts a new table under the name lib while first still holds the earlier one.
  // Calling get through first must still find that table's v, so the earlier table has to live on.
  EXPECT_EQ(host.Output("import lib; first = lib; import lib; print(first.v, lib.get(), first.get());"), "111");
}

TEST(EngineFaults, ALibrarysTopLevelCodeKeepsItsGlobalsApartFromTheMainTables) {
  TLibraryHost host;
  ASSERT_TRUE(host.Ready());
  // Its top-level loop runs over its own globals, once per import.
  host.WriteLibrary("lib.jvs", "v = 0; for (i = 0; i < 5; i++) v = v + i; function get(){ return v + i; }\r\n");
  // The loop leaves v at 0 + 1 + 2 + 3 + 4 = 10 and i at 5, so get returns 15 through either
  // table. The main table's v and i keep 'main' although the library assigns the same names at its
  // top level.
  EXPECT_EQ(host.Output("v = 'main'; i = 'main'; import lib; first = lib; import lib;"
                        "print(v, i, first.v, lib.i, lib.get(), first.get());"),
            "mainmain1051515");
  // Run again in the same engine: the tables start empty.
  EXPECT_EQ(host.Output("try { print(v); } catch (e) { print(e); } import lib; print(lib.v);"), "ENameError10");
}

}  // namespace

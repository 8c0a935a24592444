// Calls of bare names: which record a name calls.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/engine_harness.h"

namespace {

using engine_test::ScriptCase;
using engine_test::TLibraryHost;
using engine_test::TScriptHost;

// Runs short scripts in an engine host and compares their whole output with an exact string, to
// pin down which function a bare name calls. The table rows cover one script alone, including
// calls that fail. The library tests write lib.jvs before the main script imports it, then call
// across the two.
class Calls : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(Calls, PrintWhatTheyShould) {
  // A host for each row, so globals such as f and o cannot carry over into the next script.
  TScriptHost host;
  EXPECT_EQ(host.Output(GetParam().script), GetParam().output) << GetParam().script;
}

// In the first row m() prints 1, o.m() finds o's g and prints 2, and the plain m() after it still
// prints 2.
const ScriptCase kBareNameCalls[] = {
    {"a member of this hides the global function, the binding stays",
     "function g(){ return 1; } function h(){ return 2; } function m(){ return g(); }"
     " print(m()); o = {}; o['m'] = m; o['g'] = h; print(o.m()); print(m());",
     "122"},
    {"a member added later hides the global function",
     "function g(){ return 1; } function h(){ return 2; } function m(){ return g(); }"
     " o = {}; o['m'] = m; print(o.m()); o['g'] = h; print(o.m());",
     "12"},
    {"a parameter holding a function",
     "function twice(f, x){ return f(f(x)); } function inc(n){ return n + 1; } print(twice(inc, 5));", "7"},
    {"the callee is read before the arguments change it",
     "function a(x){ return 'a' + x; } function b(x){ return 'b' + x; }"
     " function t(f){ r = f((f = b) ? 1 : 0); return r + f(2); } print(t(a)); f = a; print(f((f = b) ? 1 : 0)); print(f(2));",
     "a1b2a1b2"},
    {"a global function replaced between calls",
     "function a(){ return 1; } function b(){ return 2; } function c(){ return f(); } f = a; print(c()); f = b; print(c());",
     "12"},
    {"the arguments array is no function", "function f(){ return arguments(1); } f(2);",
     "|Exception: ECallError => call error\r\n"},
    {"a global that is no function", "x = 1; x();", "|Exception: ECallError => call error\r\n"},
    {"a missing name", "nothing();", "|Exception: ENameError => nothing\r\n"},
};
INSTANTIATE_TEST_SUITE_P(BareNames, Calls, ::testing::ValuesIn(kBareNameCalls));

TEST(CallsInLibraries, AFunctionCallsTheNamesOfItsOwnTableFirst) {
  TLibraryHost host;
  ASSERT_TRUE(host.Ready());
  host.WriteLibrary("lib.jvs",
                    "v = 1; function inner(n){ return n * 2; } function outer(n){ return inner(n) + v; }"
                    " function callsMain(){ return fromMain(); }\r\n");
  // outer(3) is 3 * 2 + 1 = 7 both times; had it picked the main script's inner, it would print 1.
  // The library has no fromMain, so that call reaches the main script's.
  EXPECT_EQ(host.Output("import lib; print(lib.outer(3)); function inner(n){ return 0; } print(lib.outer(3));"
                        " function fromMain(){ return 'm'; } print(lib.callsMain(), inner(3));"),
            "77m0");
}

TEST(CallsInLibraries, TheSameFunctionReadsTheGlobalsOfTheTableItRunsIn) {
  TLibraryHost host;
  ASSERT_TRUE(host.Ready());
  // readG is the main script's: called from the library, it runs in the
  // library's table, whose g it finds first.
  host.WriteLibrary("lib.jvs", "g = 'lib'; function viaLib(){ return readG(); }\r\n");
  // The calls alternate so that a table left switched after a library call would show in the third
  // value.
  EXPECT_EQ(host.Output("g = 'main'; function readG(){ return g; } import lib;"
                        " print(readG(), lib.viaLib(), readG(), lib.viaLib());"),
            "mainlibmainlib");
}

}  // namespace

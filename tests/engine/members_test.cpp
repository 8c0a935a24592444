// Member reads and writes through the evaluator: one expression meeting
// objects of different layouts, names that move, are removed or shadowed,
// and the name lists of for-in.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/engine_harness.h"

namespace {

using engine_test::ScriptCase;
using engine_test::TScriptHost;

// The body is empty because no state is shared between cases: the test makes its own host, and the
// parameter brings the label, the script and the expected output.
class Members : public ::testing::TestWithParam<ScriptCase> {};

// Runs once per row of kScriptCases. The scripts assign globals such as o, a and s without
// declaring them, so a host shared between rows would let one row's leftovers change the next.
TEST_P(Members, PrintWhatTheyShould) {
  TScriptHost host;
  // The whole output is compared, errors included. In "1|Exception: EKeyError => q\r\n" the 1 was
  // printed before the failing read. Arguments and successive prints are joined without a
  // separator, so the values 1, 4 and 1 read as "141".
  EXPECT_EQ(host.Output(GetParam().script), GetParam().output) << GetParam().script;
}

// Each row is label, script, output; adjacent literals join into one script, hence the leading
// blank on continuation lines. In the row with k = ['c', 'a', 'b'], c becomes 3*10+0 = 30, a
// becomes 1*10+1 = 11 and b becomes 2*10+2 = 22, printed as "112230". Functions such as gx matter
// because the same member expression then runs on several objects, so a place remembered from one
// of them would be wrong for another.
const ScriptCase kScriptCases[] = {
    // One member expression, objects whose entries lie in another order.
    {"dot read of differently laid out objects",
     "function gx(o){ return o.x; } a = {x: 1, y: 2}; b = {y: 3, z: 5, x: 4}; print(gx(a), gx(b), gx(a));", "141"},
    {"dot write of differently laid out objects",
     "function sx(o, v){ o.x = v; } a = {x: 1, y: 2}; b = {y: 3, x: 4}; sx(a, 7); sx(b, 8); sx(a, 9);"
     " print(a.x, a.y, b.x, b.y);",
     "9283"},
    {"index read and write by names of one expression",
     "o = {a: 1, b: 2, c: 3}; k = ['c', 'a', 'b']; s = 0;"
     " for (i = 0; i < 3; i++) { o[k[i]] = o[k[i]] * 10 + i; } print(o.a, o.b, o.c);",
     "112230"},
    // The same expression after the object's entries changed.
    {"read after the entry before it was removed",
     "o = {a: 1, b: 2, c: 3}; function g(){ return o.c; } print(g()); o.removeKey('a'); print(g());"
     " o.removeKey('c'); print(o.hasKey('c'));",
     "33false"},
    {"read of a removed member raises", "o = {a: 1}; function g(){ return o.a; } g(); o.removeKey('a'); g();",
     "|Exception: ENameError => a\r\n"},
    {"index read of a missing name raises", "o = {a: 1}; print(o['a']); print(o['q']);",
     "1|Exception: EKeyError => q\r\n"},
    {"dot write of a missing name raises", "o = {a: 1}; o.a = 2; o.z = 1;", "|Exception: ENameError => z\r\n"},
    {"index write adds a name", "o = {}; o['q'] = 1; o['q'] = o['q'] + 1; print(o.q);", "2"},
    {"index with a number key", "o = {}; o[3] = 'x'; print(o['3'], o[3]);", "xx"},
    // Class levels: members of a base class, methods of several levels.
    {"method of a lower level through one expression",
     "class A { function m(){ return 'A'; } function n(){ return this.m(); } }"
     " class B extends A { function m(){ return 'B'; } }"
     " class C extends A { }"
     " a = new A(); b = new B(); c = new C(); print(a.n(), b.n(), c.n(), b.n());",
     "ABAB"},
    {"a value written over a method is read as the value",
     "class A { function m(){ return 1; } } a = new A(); function r(x){ return typeof x.m; }"
     " print(r(a)); a.m = 5; print(r(a), a.m);",
     "functionnumber5"},
    {"a base class member written through the derived object",
     "class B { k = 1; function getK(){ return this.k; } } class C extends B { }"
     " c = new C(); print(c.getK()); c.k = 2; print(c.k, c.getK());",
     "122"},
    {"a member of this in a method", "class P { v = 2; function twice(){ this.v = this.v * 2; return this.v; } }"
     " p = new P(); p.twice(); print(p.twice());",
     "8"},
    {"members of a string value", "s = 'abc'; print(s.length, 'xy'.length, s.toUpperCase());", "32ABC"},
    // The names for-in walks: sorted without regard to case, each once.
    {"for-in keeps the first of names that differ in case",
     "o = {}; o['b'] = 1; o['B'] = 2; o['a'] = 3; s = ''; for (k in o) s = s + k; print(s);", "ab"},
    {"for-in orders long names that share eight letters",
     "o = {}; o['abcdefghX'] = 1; o['ABCDEFGH'] = 2; o['abcdefghA'] = 3; o['abcdefgG'] = 4;"
     " s = ''; for (k in o) s = s + k + ' '; print(s);",
     "abcdefgG ABCDEFGH abcdefghA abcdefghX "},
    {"for-in leaves out methods and lists class data members",
     "class A { x = 1; function m(){} } class B extends A { y = 2; } b = new B(); s = '';"
     " for (k in b) s = s + k; print(s);",
     "xy"},
    {"for-in reads and writes each member by its name",
     "t = {a: 1, b: 2, c: 3}; for (k in t) t[k] = t[k] * 2 + k.length; print(t.a, t.b, t.c);", "357"},
};
// No name generator is given, so gtest names the cases by their index in the table. A row inserted
// in the middle renumbers those after it; a new row needs no other change.
INSTANTIATE_TEST_SUITE_P(MemberAccess, Members, ::testing::ValuesIn(kScriptCases));

}  // namespace

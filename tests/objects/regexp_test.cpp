// The RegExp object: flags, exec and its match members, test, replace and
// split, pattern errors, and which matches the engine's RegExp singleton
// follows.
#include <gtest/gtest.h>

#include <string>

#include "objects/ecma_regexp.h"
#include "tests/objects/string_regexp_scripts.h"

namespace {

using RegExpScript = string_regexp_test::ScriptTest;

TEST_F(RegExpScript, FlagsOfAtMostTwoCharactersSetTheModifiers) {
  const char* show = "r.ignoreCase + ' ' + r.global";
  struct Flags {
    const char* construction;
    const char* expected;
  };
  const Flags cases[] = {
      {"new RegExp('a', 'ig')", "true true"},  {"new RegExp('a', 'gi')", "true true"},
      {"new RegExp('a', 'i')", "true false"},  {"new RegExp('a', 'g')", "false true"},
      {"new RegExp('a', 'igm')", "false false"},  // longer flags are ignored
      {"new RegExp('a', 'x')", "false false"}, {"new RegExp('a', '')", "false false"},
      {"new RegExp('a')", "false false"},      {"new RegExp()", "false false"},
  };
  for (const Flags& c : cases) {
    EXPECT_EQ(Run(std::string("r = ") + c.construction + "; print(" + show + ");"), c.expected) << c.construction;
  }
  ExpectValues({
      {"list(new RegExp('a', 'ig').exec('aA'))", "[a,A]"},
      {"new RegExp('a', 'igm').test('A')", "false"},
      {"new RegExp(12).source", "12"},
      {"new RegExp().source + '|'", "|"},
  });
}

TEST_F(RegExpScript, PropertiesCanBeWrittenAndTakeEffectAtTheNextMatch) {
  EXPECT_EQ(Run("r = new RegExp('a'); print(r.test('b')); r.source = 'b'; print(r.test('b'), r.source);"
                " print(r.test('B')); r.ignoreCase = 1; print(r.test('B'));"
                " r.global = 'x'; print(r.global); r.global = 2; print(list(r.exec('bB')));"),
            "falsetruebfalsetruefalse[b,B]");
}

TEST_F(RegExpScript, ExecDescribesTheLatestMatch) {
  struct Match {
    const char* script;
    const char* expected;
  };
  const Match cases[] = {
      // Group 2 took no part and lies above the highest group that did.
      {"r = new RegExp('(a)(b)?'); a = r.exec('ac'); print(list(a), ' ', matchOf(r));",
       "[a] a @0-1 <|c> (a,null,null) a"},
      // A group below the highest one that took part is the empty text.
      {"r = new RegExp('(a)|(b)'); a = r.exec('xb'); print(list(a), ' ', matchOf(r));",
       "[b] b @1-2 <x|> (,b,null) b"},
      // With global set every whole match is collected; the members tell the last one.
      {"r = new RegExp('a(\\d)', 'g'); a = r.exec('a1a2'); print(list(a), ' ', matchOf(r));",
       "[a1,a2] a2 @2-4 <a1|> (2,null,null) 2"},
      // A failed exec resets the members and returns undefined.
      {"r = new RegExp('(a)'); r.exec('a'); a = r.exec('xyz'); print(list(a), ' ', matchOf(r));",
       "undefined null @-1--1 <null|null> (null,null,null) null"},
      {"r = new RegExp('(a)'); a = r.exec(); print(list(a), ' ', matchOf(r));",
       "undefined null @-1--1 <null|null> (null,null,null) null"},
      // An empty match at the end of the text.
      {"r = new RegExp('$'); a = r.exec('ab'); print(list(a), '|', matchOf(r));", "[]| @2-2 <ab|> (null,null,null) null"},
  };
  for (const Match& c : cases) EXPECT_EQ(Run(c.script), c.expected) << c.script;
}

TEST_F(RegExpScript, GroupsAboveNineAppearWithAMatchThatHasThem) {
  EXPECT_EQ(Run("r = new RegExp('(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)');"
                " print(r.hasKey('$10'), ' '); r.exec('abcdefghijkl');"
                " print(r.$9, r['$10'], r['$12'], r.lastParen, ' ', r.hasKey('$13'), ' ');"
                " r.exec('x'); print(r.$1, ' ', r['$10']);"),
            "false ijll false null j");
  EXPECT_EQ(Value("new RegExp('(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)').exec('abcdefghijklmn')[0]"),
            "abcdefghijklmn");
  EXPECT_EQ(Value("new RegExp('(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)').exec('x')"),
            "|ERegExp => (a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)");
}

TEST_F(RegExpScript, InputIsTheArgumentOnTheResultAndSetOnlyByTheConstructor) {
  EXPECT_EQ(Run("r = new RegExp('5'); a = r.exec(15); print((typeof a.input), a.input, ' ', (typeof r.input));"),
            "number15 undefined");
  EXPECT_EQ(Run("r = new RegExp('5'); r.input = 'mine'; r.exec('5'); print(r.input);"), "mine");
}

TEST_F(RegExpScript, TestRunsExec) {
  ExpectValues({
      {"new RegExp('b').test('abc')", "true"},
      {"new RegExp('x').test('abc')", "false"},
      {"new RegExp('x*').test('abc')", "true"},  // an empty match is a match
      {"new RegExp('b').test()", "false"},
      {"new RegExp('(').test()", "false"},  // without an argument nothing is compiled
  });
  EXPECT_EQ(Run("r = new RegExp('(b)'); r.test('abc'); print(r.$1, r.index);"), "b1");
}

TEST_F(RegExpScript, ReplaceInsertsTheReplacementLiterallyEverywhere) {
  ExpectValues({
      {"new RegExp('X').replace('aXbXc', '-')", "a-b-c"},  // global is not needed
      {"new RegExp('(a)').replace('ab', '$1')", "$1b"},
      {"new RegExp('b').replace('abcb')", "ac"},
      {"new RegExp('B', 'i').replace('abc', 1)", "a1c"},
      {"new RegExp('x').replace('abc', '-')", "abc"},
      {"typeof new RegExp('x').replace()", "undefined"},
  });
}

TEST_F(RegExpScript, SplitCutsAtTheMatchesUpToALimit) {
  ExpectValues({
      {"list(new RegExp(',').split('a,b,,c,', 10))", "[a,b,,c,]"},
      {"list(new RegExp(',').split('a,b,c', 2))", "[a,b]"},
      {"list(new RegExp(',').split('abc'))", "[abc]"},
      {"list(new RegExp(',').split('a,b', 0))", "[]"},
      {"list(new RegExp(',').split('a,b', -1))", "[]"},
      {"list(new RegExp(', *').split('a, b,c'))", "[a,b,c]"},
      {"list(new RegExp('(,)').split('a,b'))", "[a,b]"},  // groups are not pieces
      {"list(new RegExp(',').split())", "[]"},
      {"list(new RegExp('').split('ab'))", "[,a,b,]"},
  });
}

// A member the script removed or overwrote is written afresh by the next
// match, on the object and on the singleton.
TEST_F(RegExpScript, MatchesWriteMembersTheScriptRemovedOrOverwrote) {
  EXPECT_EQ(Run("r = new RegExp('(b)(c)?'); r.exec('abc'); r.removeKey('$1'); r.removeKey('index');"
                " r.$2 = 'mine'; r.lastMatch = 7; print(r.hasKey('$1'), r.hasKey('index'), ' ');"
                " r.test('xby'); print(matchOf(r), ' ', matchOf(RegExp));"),
            "falsefalse b @1-2 <x|y> (b,null,null) b b @1-2 <x|y> (b,null,null) b");
  EXPECT_EQ(Run("r = new RegExp('(b)'); RegExp.removeKey('$1'); RegExp.removeKey('leftContext');"
                " r.exec('ab'); print(matchOf(RegExp));"),
            "b @1-2 <a|> (b,null,null) b");
}

TEST_F(RegExpScript, ReplaceAndSplitLeaveTheMatchMembersAlone) {
  EXPECT_EQ(Run("r = new RegExp('(b)'); r.exec('abc'); r.replace('xbx', '-'); r.split('b,b');"
                " print(matchOf(r));"),
            "b @1-2 <a|c> (b,null,null) b");
}

TEST_F(RegExpScript, MatcherFailuresAreScriptErrorsWithTheExpression) {
  ExpectValues({
      {"new RegExp('(').exec('a')", "|ERegExp => ("},
      {"new RegExp('(').test('a')", "|ERegExp => ("},
      {"new RegExp('a[').replace('a', 'b')", "|ERegExp => a["},
      {"new RegExp('*').split('a')", "|ERegExp => *"},
  });
  // The constructor does not complain; a written source is checked at its use.
  EXPECT_EQ(Run("r = new RegExp('('); print('made '); r.source = 'a'; print(r.test('a')); r.source = ')';"
                " try { r.exec('a'); } catch (e) { print(' ', e); }"),
            "made true ERegExp");
  // Catastrophic backtracking ends with an error, and the object still works.
  EXPECT_EQ(Run("s = 'cb'; for (i = 0; i < 40; i++) s = 'a' + s; r = new RegExp('(a+)+b');"
                " try { r.exec(s); } catch (e) { print(e, ' '); } print(r.test('aab'));"),
            "ERegExp true");
}

// The singleton follows the matches of RegExp objects made with new, also
// when a String method uses one, and of no others.
TEST_F(RegExpScript, TheGlobalRegExpFollowsOnlyObjectsMadeWithNew) {
  struct Follow {
    const char* script;
    const char* expected;
  };
  const char* before = "r = new RegExp('(x)'); r.exec('axb'); ";
  const Follow cases[] = {
      {"", "x @1-2 <a|b> (x,null,null) x"},
      // String methods with a pattern text make RegExp objects of their own.
      {"'zyz'.match('(y)'); 'zyz'.search('(y)'); 'zyz'.replace('(y)', '-'); 'zyz'.split('(y)');",
       "x @1-2 <a|b> (x,null,null) x"},
      // A RegExp made with new counts when a String method uses it.
      {"'q7'.search(new RegExp('(\\d)'));", "7 @1-2 <q|> (7,null,null) 7"},
      {"'q7'.match(new RegExp('(\\d)'));", "7 @1-2 <q|> (7,null,null) 7"},
      {"new RegExp('(q)(\\d)').test('q7');", "q7 @0-2 <|> (q,7,null) 7"},
      {"new RegExp('a(\\d)', 'g').exec('a1a2');", "a2 @2-4 <a1|> (2,null,null) 2"},
      // A match resets the members first: a group the new match lacks is null.
      {"new RegExp('(y)').exec('y');", "y @0-1 <|> (y,null,null) y"},
      // A failed exec and replace and split change nothing.
      {"new RegExp('(q)').exec('x'); new RegExp('(y)').replace('y', '-'); new RegExp('(y)').split('y');",
       "x @1-2 <a|b> (x,null,null) x"},
      // The singleton's own exec records on the singleton alone.
      {"RegExp.source = '(k)'; RegExp.exec('kk');", "k @0-1 <|k> (k,null,null) k"},
  };
  for (const Follow& c : cases) {
    EXPECT_EQ(Run(std::string(before) + c.script + " print(matchOf(RegExp));"), c.expected) << c.script;
  }
  // input comes from the matching object's member, not from the argument.
  EXPECT_EQ(Run(std::string(before) + "print((typeof RegExp.input)); r.input = 'in'; r.exec('x'); print(RegExp.input);"),
            "undefinedin");
}

TEST_F(RegExpScript, RunValuesOnTheSingletonDoNotOutliveTheirRun) {
  EXPECT_EQ(Run("r = new RegExp('(x)'); r.input = new RegExp('y'); r.exec('x'); RegExp['extra'] = r;"
                " print((typeof RegExp.input), RegExp.hasKey('extra'));"),
            "objecttrue");
  // The next run frees the first one's objects; the singleton's members that
  // held them are back at their reset values or gone, the texts stay.
  EXPECT_EQ(Run("print((typeof RegExp.input), RegExp.hasKey('extra'), ' ', RegExp.$1, RegExp.index);"),
            "undefinedfalse x0");
}

}  // namespace

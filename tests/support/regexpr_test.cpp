#include "support/regexpr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

// Every whole match of pattern in input as (1-based position, length), walked
// with Exec and ExecNext.
std::vector<std::pair<int, int>> AllMatches(TRegExpr& regex, const std::string& input) {
  std::vector<std::pair<int, int>> matches;
  for (bool found = regex.Exec(input); found; found = regex.ExecNext()) {
    matches.emplace_back(regex.MatchPos(0), regex.MatchLen(0));
    if (matches.size() > input.size() + 2) break;  // a walk that does not advance
  }
  return matches;
}

// The text of an ERegExpr raised by action, or "" when none is raised.
template <typename Action>
std::string ErrorText(Action action) {
  try {
    action();
  } catch (const ERegExpr& error) {
    return error.what();
  }
  return "";
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(RegExprGroups, PositionsAreOneBasedAndCountBytes) {
  TRegExpr regex("x(\\d+)-(\\d+)");
  ASSERT_TRUE(regex.Exec("ab x12-345 z"));
  EXPECT_EQ(regex.MatchPos(0), 4);
  EXPECT_EQ(regex.MatchLen(0), 7);
  EXPECT_EQ(regex.Match(0), "x12-345");
  EXPECT_EQ(regex.MatchPos(1), 5);
  EXPECT_EQ(regex.MatchLen(1), 2);
  EXPECT_EQ(regex.Match(1), "12");
  EXPECT_EQ(regex.MatchPos(2), 8);
  EXPECT_EQ(regex.Match(2), "345");
  EXPECT_EQ(regex.SubExprMatchCount(), 2);
  EXPECT_EQ(regex.InputString(), "ab x12-345 z");
}

TEST(RegExprGroups, GroupsThatTookNoPartReportNothing) {
  TRegExpr regex("(a)(b)?");
  ASSERT_TRUE(regex.Exec("ac"));
  EXPECT_EQ(regex.SubExprMatchCount(), 1);  // group 2 lies above the highest that took part
  EXPECT_EQ(regex.MatchPos(2), -1);
  EXPECT_EQ(regex.MatchLen(2), -1);
  EXPECT_EQ(regex.Match(2), "");

  // A group below the highest participating one that took no part itself.
  regex.SetExpression("(a)|(b)");
  ASSERT_TRUE(regex.Exec("b"));
  EXPECT_EQ(regex.SubExprMatchCount(), 2);
  EXPECT_EQ(regex.MatchPos(1), -1);
  EXPECT_EQ(regex.Match(2), "b");

  // A group that matched the empty text took part.
  regex.SetExpression("a(x*)");
  ASSERT_TRUE(regex.Exec("ab"));
  EXPECT_EQ(regex.SubExprMatchCount(), 1);
  EXPECT_EQ(regex.MatchPos(1), 2);
  EXPECT_EQ(regex.MatchLen(1), 0);

  regex.SetExpression("a");
  ASSERT_TRUE(regex.Exec("a"));
  EXPECT_EQ(regex.SubExprMatchCount(), 0);
}

TEST(RegExprGroups, NumbersOutsideTheGroupsAndFailedMatchesReportNothing) {
  TRegExpr regex("(a)");
  EXPECT_EQ(regex.SubExprMatchCount(), -1);  // nothing tried yet
  ASSERT_TRUE(regex.Exec("a"));
  for (int n : {-1, 2, 14, 15, 1000}) {
    EXPECT_EQ(regex.MatchPos(n), -1) << n;
    EXPECT_EQ(regex.MatchLen(n), -1) << n;
    EXPECT_EQ(regex.Match(n), "") << n;
  }
  EXPECT_FALSE(regex.Exec("b"));
  EXPECT_EQ(regex.SubExprMatchCount(), -1);
  EXPECT_EQ(regex.MatchPos(0), -1);
  EXPECT_EQ(regex.MatchLen(0), -1);
  EXPECT_EQ(regex.Match(1), "");
}

TEST(RegExprGroups, FourteenGroupsAreReportedAndFifteenDoNotCompile) {
  std::string fourteen;
  for (int i = 0; i < 14; ++i) fourteen += "(.)";
  TRegExpr regex(fourteen);
  ASSERT_TRUE(regex.Exec("abcdefghijklmn"));
  EXPECT_EQ(regex.SubExprMatchCount(), 14);
  EXPECT_EQ(regex.Match(14), "n");
  EXPECT_EQ(regex.MatchPos(14), 14);

  regex.SetExpression(fourteen + "(.)");
  EXPECT_TRUE(StartsWith(ErrorText([&] { regex.Exec("abcdefghijklmno"); }), "TRegExpr(comp): "));

  // Groups that do not capture do not count.
  std::string uncaptured;
  for (int i = 0; i < 20; ++i) uncaptured += "(?:.)";
  regex.SetExpression(uncaptured + "(.)");
  ASSERT_TRUE(regex.Exec("abcdefghijklmnopqrstu"));
  EXPECT_EQ(regex.Match(1), "u");
}

TEST(RegExprWalk, ExecNextContinuesAfterThePreviousMatch) {
  TRegExpr regex("a(\\d)");
  ASSERT_TRUE(regex.Exec("a1a2"));
  EXPECT_EQ(regex.Match(1), "1");
  ASSERT_TRUE(regex.ExecNext());
  EXPECT_EQ(regex.MatchPos(0), 3);
  EXPECT_EQ(regex.Match(1), "2");
  EXPECT_FALSE(regex.ExecNext());
  // Nothing left to continue from.
  EXPECT_TRUE(StartsWith(ErrorText([&] { regex.ExecNext(); }), "TRegExpr(exec): "));
}

TEST(RegExprWalk, EmptyMatchesResumeOneByteFurther) {
  struct Case {
    const char* pattern;
    const char* input;
    std::vector<std::pair<int, int>> matches;
  };
  const Case cases[] = {
      {"", "abc", {{1, 0}, {2, 0}, {3, 0}, {4, 0}}},
      {"x*", "axb", {{1, 0}, {2, 1}, {3, 0}, {4, 0}}},
      {"x*", "", {{1, 0}}},
      // A non-empty match right where an empty one was found is not looked for.
      {"a*?", "aa", {{1, 0}, {2, 0}, {3, 0}}},
      {"\\b", "ab cd", {{1, 0}, {3, 0}, {4, 0}, {6, 0}}},
      {"$", "ab", {{3, 0}}},
  };
  for (const Case& c : cases) {
    TRegExpr regex(c.pattern);
    EXPECT_EQ(AllMatches(regex, c.input), c.matches) << c.pattern << " on " << c.input;
  }
}

TEST(RegExprWalk, ExecPosStartsAtAnOffsetOfTheSameInput) {
  TRegExpr regex("a");
  ASSERT_TRUE(regex.Exec("abca"));
  ASSERT_TRUE(regex.ExecPos(2));
  EXPECT_EQ(regex.MatchPos(0), 4);
  EXPECT_FALSE(regex.ExecPos(5));  // length + 1: nothing left to match
  EXPECT_FALSE(regex.ExecPos(100));
  EXPECT_TRUE(StartsWith(ErrorText([&] { regex.ExecPos(0); }), "TRegExpr(exec): "));

  // The text before the offset is still seen by look-behind, and "^" still
  // means the start of the whole input.
  regex.SetExpression("(?<=b)c");
  ASSERT_TRUE(regex.Exec("abc"));
  ASSERT_TRUE(regex.ExecPos(3));
  EXPECT_EQ(regex.MatchPos(0), 3);
  regex.SetExpression("^b");
  regex.Exec("abc");
  EXPECT_FALSE(regex.ExecPos(2));

  // The empty text at the very end can be matched.
  regex.SetExpression("x*");
  regex.Exec("ab");
  ASSERT_TRUE(regex.ExecPos(3));
  EXPECT_EQ(regex.MatchPos(0), 3);
  EXPECT_EQ(regex.MatchLen(0), 0);
}

TEST(RegExprWalk, ExecAllVisitsWhatExecNextFindsAndEndsOnTheLastMatch) {
  struct Case {
    const char* pattern;
    const char* input;
  };
  const Case cases[] = {{"a(\\d)", "a1xa2a3"}, {"x*", "axb"}, {"", "abc"}, {"q", "abc"}};
  for (const Case& c : cases) {
    TRegExpr walked(c.pattern);
    std::vector<std::pair<int, int>> visited;
    const bool found = walked.ExecAll(c.input, [&] { visited.emplace_back(walked.MatchPos(0), walked.MatchLen(0)); });
    TRegExpr stepped(c.pattern);
    const std::vector<std::pair<int, int>> expected = AllMatches(stepped, c.input);
    EXPECT_EQ(visited, expected) << c.pattern << " on " << c.input;
    EXPECT_EQ(found, !expected.empty());
    if (expected.empty()) continue;
    EXPECT_EQ(std::make_pair(walked.MatchPos(0), walked.MatchLen(0)), expected.back()) << c.pattern;
  }
  // A failure after a match leaves that match the result (read from the
  // input, which the caller keeps).
  TRegExpr hostile("(a+)+b");
  int visits = 0;
  const std::string input = "ab" + std::string(40, 'a') + "cb";
  const std::string error = ErrorText([&] { hostile.ExecAll(input, [&] { ++visits; }); });
  EXPECT_TRUE(StartsWith(error, "TRegExpr(exec): "));
  EXPECT_EQ(visits, 1);
  EXPECT_EQ(hostile.Match(0), "ab");
  EXPECT_EQ(hostile.Match(1), "a");
}

TEST(RegExprWalk, ManyMatchesOnOneObjectStayCorrect) {
  // Long enough a walk for the matcher to change how it runs the pattern part
  // way through; every match must still be found.
  std::string input;
  for (int i = 0; i < 300; ++i) input += "k" + std::to_string(i % 10) + ";";
  TRegExpr regex("k(\\d);");
  int count = 0;
  for (bool found = regex.Exec(input); found; found = regex.ExecNext()) {
    ASSERT_EQ(regex.MatchPos(0), 3 * count + 1);
    ASSERT_EQ(regex.Match(1), std::to_string(count % 10));
    ++count;
  }
  EXPECT_EQ(count, 300);
}

TEST(RegExprSyntax, PerlPatternsMatchAsWritten) {
  struct Case {
    const char* pattern;
    const char* input;
    const char* match;
  };
  const Case cases[] = {
      {"\\%[0-9a-fA-F][0-9a-fA-F]", "a%2Fb", "%2F"},
      {"\\d+\\s\\w+", "no 42 items", "42 items"},
      {"a.*b", "aXbYb", "aXbYb"},  // greedy
      {"a.*?b", "aXbYb", "aXb"},
      {"x{2,3}", "xxxxx", "xxx"},
      {"cat|dog", "hotdog", "dog"},
      {"(o)\\1", "foo", "oo"},
      {"\\w+(?=!)", "hey you!", "you"},
      {"a b #c", "a b #c", "a b #c"},  // white space and "#" are literal
      {"[^a]+", "aa\r\nbb", "\r\nbb"},
  };
  for (const Case& c : cases) {
    TRegExpr regex(c.pattern);
    ASSERT_TRUE(regex.Exec(c.input)) << c.pattern;
    EXPECT_EQ(regex.Match(0), c.match) << c.pattern;
  }
}

TEST(RegExprModifiers, CaseMattersUnlessModifierIIsSet) {
  TRegExpr regex("abc");
  EXPECT_FALSE(regex.ModifierI());
  EXPECT_FALSE(regex.Exec("xABC"));
  regex.SetModifierI(true);
  ASSERT_TRUE(regex.Exec("xABC"));
  EXPECT_EQ(regex.MatchPos(0), 2);
  regex.SetModifierI(false);
  EXPECT_FALSE(regex.Exec("xABC"));
  // The pattern may ask for it itself.
  regex.SetExpression("(?i)abc");
  EXPECT_TRUE(regex.Exec("ABC"));
}

TEST(RegExprModifiers, CaseIsFoldedForAsciiLettersOnly) {
  // Bytes from 0x80 up belong to multi-byte characters of the code page and
  // are compared exactly.
  TRegExpr regex("\xC4");
  regex.SetModifierI(true);
  EXPECT_FALSE(regex.Exec("\xE4"));
  EXPECT_TRUE(regex.Exec("\xC4"));
  regex.SetExpression("[a-z]+");
  ASSERT_TRUE(regex.Exec("\x82\xA0XyZ"));
  EXPECT_EQ(regex.Match(0), "XyZ");
}

TEST(RegExprModifiers, DotMatchesLineBreaks) {
  struct Case {
    const char* pattern;
    const char* input;
    bool matches;
  };
  const Case cases[] = {
      {"a.b", "a\nb", true},
      {"a.b", "a\rb", true},
      {"a..b", "a\r\nb", true},
      {"a.b", "a\r\nb", false},  // "." is one byte
      {"^.*$", "one\r\ntwo\r\n", true},
      {"(?-s)a.b", "a\nb", false},  // unless the pattern says otherwise
  };
  for (const Case& c : cases) {
    TRegExpr regex(c.pattern);
    EXPECT_EQ(regex.Exec(c.input), c.matches) << c.pattern;
  }
  TRegExpr regex("<(.*)>");
  ASSERT_TRUE(regex.Exec("<a>\n<b>"));
  EXPECT_EQ(regex.Match(1), "a>\n<b");  // greedy across the line break
}

TEST(RegExprModifiers, AnchorsMeanTheWholeInputOnly) {
  struct Case {
    const char* pattern;
    const char* input;
    int position;  // of the match, -1 for none
  };
  const Case cases[] = {
      {"^a", "a\nb", 1},
      {"^b", "a\nb", -1},
      {"a$", "a\nb", -1},
      {"b$", "a\nb", 3},
      {"b$", "a\nb\n", -1},  // a final line break is not the end
      {"b$", "a\r\nb\r\n", -1},
      {"\\Ab", "a\nb", -1},
      // Multi-line anchors only when the pattern asks, with CR LF or LF lines.
      {"(?m)^b", "a\r\nb", 4},
      {"(?m)a$", "a\r\nb", 1},
      {"(?m)^b$", "a\nb\nc", 3},
  };
  for (const Case& c : cases) {
    TRegExpr regex(c.pattern);
    regex.Exec(c.input);
    EXPECT_EQ(regex.MatchPos(0), c.position) << c.pattern;
  }
}

TEST(RegExprBytes, TextIsMatchedByteByByte) {
  TRegExpr regex("^...$");
  EXPECT_TRUE(regex.Exec("\xE3\x81\x82"));  // one character of three bytes in UTF-8
  regex.SetExpression("\\x82(.)");
  ASSERT_TRUE(regex.Exec("\x82\xA0\x82\xA2"));  // two Shift_JIS characters
  EXPECT_EQ(regex.Match(1), "\xA0");
  // Bytes that are no character of any code page are matched without complaint.
  regex.SetExpression("\xFF.");
  ASSERT_TRUE(regex.Exec("a\xFF\xFE"));
  EXPECT_EQ(regex.MatchPos(0), 2);
  // A pattern cannot switch to matching UTF-8 characters.
  regex.SetExpression("(*UTF)a");
  EXPECT_TRUE(StartsWith(ErrorText([&] { regex.Exec("a"); }), "TRegExpr(comp): "));
}

TEST(RegExprBytes, ZeroBytesArePartOfPatternAndInput) {
  TRegExpr regex(std::string("a\0b", 3));
  EXPECT_FALSE(regex.Exec("ab"));
  ASSERT_TRUE(regex.Exec(std::string("xa\0b", 4)));
  EXPECT_EQ(regex.MatchPos(0), 2);
  EXPECT_EQ(regex.MatchLen(0), 3);
}

TEST(RegExprErrors, PatternsThatDoNotCompileRaiseTheCompText) {
  for (const char* pattern : {"(", ")", "[a", "a{2,1}", "*", "a**", "\\", "(?<n", "(?P<x>a)(?P<x>b)", "\\k<none>"}) {
    TRegExpr regex(pattern);  // setting the expression never fails
    const std::string text = ErrorText([&] { regex.Exec("a"); });
    EXPECT_TRUE(StartsWith(text, "TRegExpr(comp): ")) << pattern << " gave " << text;
    EXPECT_GT(text.size(), std::string("TRegExpr(comp): ").size()) << pattern;
    // The error is raised again on every use, not only the first.
    EXPECT_EQ(ErrorText([&] { regex.Compile(); }), text) << pattern;
    EXPECT_EQ(regex.SubExprMatchCount(), -1);
  }
}

TEST(RegExprErrors, ReplaceAndSplitRaiseTheCompTextToo) {
  TRegExpr regex("(");
  EXPECT_TRUE(StartsWith(ErrorText([&] { regex.Replace("a", "b"); }), "TRegExpr(comp): "));
  EXPECT_TRUE(StartsWith(ErrorText([&] { regex.Split("a"); }), "TRegExpr(comp): "));
  regex.SetExpression("a");
  EXPECT_EQ(regex.Replace("a", "b"), "b");
}

TEST(RegExprErrors, CatastrophicBacktrackingEndsWithTheExecText) {
  // Nested quantifiers over a run they cannot finish: without a limit the
  // search would run for ages.
  const std::string run(40, 'a');
  struct Case {
    const char* pattern;
    std::string hostile;
    const char* ordinary;
  };
  const Case cases[] = {
      {"(a+)+b", run + "cb", "aab"},
      {"(a|aa)+$", run + "!", "aaa"},
      {"(?:a*)*[bc]", run + "d", "aac"},
  };
  for (const Case& c : cases) {
    TRegExpr regex(c.pattern);
    EXPECT_TRUE(StartsWith(ErrorText([&] { regex.Exec(c.hostile); }), "TRegExpr(exec): ")) << c.pattern;
    EXPECT_EQ(regex.SubExprMatchCount(), -1);
    // The same object matches ordinary text afterwards.
    EXPECT_TRUE(regex.Exec(c.ordinary)) << c.pattern;
  }
  TRegExpr regex("(a+)+b");
  EXPECT_TRUE(StartsWith(ErrorText([&] { regex.Replace(run + "cb", "x"); }), "TRegExpr(exec): "));
}

TEST(RegExprErrors, OrdinaryPatternsOverALongTextStayWithinTheLimit) {
  // A repeated alternation walks a long text in many more steps than a
  // hostile pattern needs to be stopped on a short one.
  std::string text;
  for (int i = 0; i < 60000; ++i) text += "xyzzy 123-456, foo: bar\n";
  TRegExpr regex("^(?:a|b|f|o|r|x|y|z|\\d|\\s|,|:|-)*$");
  EXPECT_TRUE(regex.Exec(text));
}

TEST(RegExprErrors, DeepBacktrackingOverALongTextStillMatches) {
  // A backtracking point per byte over a long text: more than the machine-code
  // matcher's stack and more memory than the matcher keeps between matches.
  const std::string text(100000, 'x');
  TRegExpr regex("(.)*$");
  ASSERT_TRUE(regex.Exec(text + "y"));
  EXPECT_EQ(regex.Match(1), "y");
  ASSERT_TRUE(regex.Exec("ab"));
  EXPECT_EQ(regex.Match(1), "b");
}

TEST(RegExprReplace, EveryMatchIsReplacedLiterally) {
  struct Case {
    const char* pattern;
    const char* input;
    const char* replacement;
    const char* expected;
  };
  const Case cases[] = {
      {"X", "aXbXc", "-", "a-b-c"},
      {"(a)", "ab", "$1", "$1b"},
      {"(a)", "ab", "\\1&", "\\1&b"},
      {"z", "abc", "-", "abc"},
      {"b+", "abbcb", "", "ac"},
      {"", "ab", "-", "-a-b-"},
      {"x*", "axb", "-", "-a--b-"},
      {"x*", "", "-", "-"},
      {"^", "ab", "-", "-ab"},
      {"$", "ab", "-", "ab-"},
  };
  for (const Case& c : cases) {
    TRegExpr regex(c.pattern);
    EXPECT_EQ(regex.Replace(c.input, c.replacement), c.expected) << c.pattern << " on " << c.input;
  }
  TRegExpr regex("a");
  regex.SetModifierI(true);
  EXPECT_EQ(regex.Replace("AAA", "ig"), "igigig");
}

TEST(RegExprSplit, PiecesLieBetweenMatches) {
  struct Case {
    const char* pattern;
    const char* input;
    Pieces expected;
  };
  const Case cases[] = {
      {",", "a,b,,c,", {"a", "b", "", "c", ""}},
      {",", "abc", {"abc"}},
      {",", "", {""}},
      {",", ",", {"", ""}},
      {"(,)", "a,b", {"a", "b"}},  // group texts are not pieces
      {"[,:\\s]+", "Jan 5, 2001 10:20:30", {"Jan", "5", "2001", "10", "20", "30"}},
      {"", "abc", {"", "a", "b", "c", ""}},
      {"x*", "axb", {"", "a", "", "b", ""}},
  };
  for (const Case& c : cases) {
    TRegExpr regex(c.pattern);
    EXPECT_EQ(regex.Split(c.input), c.expected) << c.pattern << " on " << c.input;
  }
}

TEST(RegExprSplit, ReplaceAndSplitLeaveTheLastExecAlone) {
  TRegExpr regex("b(.)");
  ASSERT_TRUE(regex.Exec("abc"));
  regex.Replace("xbybz", "-");
  regex.Split("xbybz");
  EXPECT_EQ(regex.InputString(), "abc");
  EXPECT_EQ(regex.MatchPos(0), 2);
  EXPECT_EQ(regex.Match(1), "c");
  ASSERT_FALSE(regex.ExecNext());
}

}  // namespace

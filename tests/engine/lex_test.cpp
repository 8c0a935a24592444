/*
 * Feeds short texts to TJLex and compares the tokens it reads. The table-driven cases go through
 * Tokens, which reads a text to its end and joins what Describe makes of each token into one
 * string; the remaining tests drive a lexer by hand, because they look at its state between
 * tokens: line, end of text, pending inserts and debug trace. The order of calls matters:
 * SetSource comes first, NextToken moves to a token, and the accessors describe that token until
 * the next call. Expected codes are written as plain numbers, so renumbering the tokens makes
 * these tests fail.
 */
#include "engine/ecma_lex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/numconv.h"

namespace {

// Relies on the operator tokens having consecutive codes, 308 to 315 in the tables below. A plain
// = is 316 and lies outside, so it is described by its code alone.
bool HasOperatorCode(int32_t token) { return token >= tkAddOp && token <= tkUnaryOp; }

// One token as "code payload": the operator code, the number, or the text.
std::string Describe(const TJLex& lex) {
  // Starts with the code, so that tokens with the same text stay distinct: 1 is "296 1" as an
  // integer and "297 1" as a double.
  std::string text = std::to_string(lex.Token());
  switch (lex.Token()) {
    case tkInteger: return text + " " + std::to_string(lex.TokenInteger());
    case tkNumber: return text + " " + FormatDouble(lex.TokenNumber());
    case tkIdentifier:
    case tkString:
    case tkInvalid: {
      const std::u16string& t = lex.TokenText();
      // Narrows character by character, which is enough for the ASCII names and strings in the
      // tables. An invalid token is shown with its source text, as in "-1 0x".
      return text + " " + std::string(t.begin(), t.end());
    }
    default:
      // The operator is itself a character code. Longer forms use one that stands for them: <=
      // shows as "311 (", >= as "311 )" and === as "312 3".
      if (HasOperatorCode(lex.Token())) text += " " + std::string(1, static_cast<char>(lex.TokenOp()));
      return text;
  }
}

// Every token of a text, joined with " | ".
std::string Tokens(std::u16string_view source) {
  TJLex lex;
  lex.SetSource(source);
  std::string joined;
  while (lex.NextToken()) {
    if (!joined.empty()) joined += " | ";
    joined += Describe(lex);
  }
  // Checked for each text, so every table row also verifies the state after the last token. EXPECT
  // is needed here, as gtest's ASSERT macros cannot be used in a function that returns a value.
  EXPECT_TRUE(lex.Eof());
  EXPECT_EQ(lex.Token(), tkNone);
  return joined;
}

// The view points into a string literal, which lives as long as the program, so rows can be copied
// freely.
struct TokenCase {
  std::u16string_view source;
  const char* tokens;
};

class LexTokenStream : public testing::TestWithParam<TokenCase> {};

TEST_P(LexTokenStream, ReadsTheExpectedTokens) {
  EXPECT_EQ(Tokens(GetParam().source), GetParam().tokens);
}

// Every operator alone, and the greedy choice between the longer forms.
INSTANTIATE_TEST_SUITE_P(Operators, LexTokenStream, testing::Values(
    TokenCase{u"!", "315 !"}, TokenCase{u"!=", "312 !"}, TokenCase{u"!==", "312 2"},
    TokenCase{u"%", "310 %"}, TokenCase{u"%=", "313 %"},
    TokenCase{u"&", "323"}, TokenCase{u"&&", "320"}, TokenCase{u"&=", "313 &"},
    TokenCase{u"( ) { } [ ] ; , . : ?", "299 | 300 | 301 | 302 | 303 | 304 | 305 | 306 | 324 | 318 | 317"},
    TokenCase{u"*", "310 *"}, TokenCase{u"*=", "313 *"},
    TokenCase{u"+", "308 +"}, TokenCase{u"++", "314 +"}, TokenCase{u"+=", "313 +"},
    TokenCase{u"-", "308 -"}, TokenCase{u"--", "314 -"}, TokenCase{u"-=", "313 -"},
    TokenCase{u"/", "310 /"}, TokenCase{u"/=", "313 /"},
    TokenCase{u"<", "311 <"}, TokenCase{u"<=", "311 ("}, TokenCase{u"<<", "309 <"},
    TokenCase{u"<<=", "313 <"},
    TokenCase{u"=", "316"}, TokenCase{u"==", "312 ="}, TokenCase{u"===", "312 3"},
    TokenCase{u">", "311 >"}, TokenCase{u">=", "311 )"}, TokenCase{u">>", "309 >"},
    TokenCase{u">>=", "313 >"}, TokenCase{u">>>", "309 3"}, TokenCase{u">>>=", "313 3"},
    TokenCase{u"^", "322"}, TokenCase{u"^=", "313 ^"},
    TokenCase{u"|", "321"}, TokenCase{u"||", "319"}, TokenCase{u"|=", "313 |"},
    TokenCase{u"~", "315 ~"},
    TokenCase{u"a=b", "295 a | 316 | 295 b"}, TokenCase{u"a==b", "295 a | 312 = | 295 b"},
    TokenCase{u"a===b", "295 a | 312 3 | 295 b"},
    TokenCase{u"x>>>=2", "295 x | 313 3 | 296 2"},
    TokenCase{u"a+++b", "295 a | 314 + | 308 + | 295 b"},
    TokenCase{u"a====b", "295 a | 312 3 | 316 | 295 b"},
    TokenCase{u"# \\ ` @ $", ""}));

INSTANTIATE_TEST_SUITE_P(Numbers, LexTokenStream, testing::Values(
    TokenCase{u"1.5e3", "297 1.5 | 295 e3"}, TokenCase{u"1e3", "297 1000"},
    TokenCase{u"2E-3", "297 0.002"}, TokenCase{u"1e+", "297 1"},
    TokenCase{u"1e", "296 1 | 295 e"}, TokenCase{u"1ex", "296 1 | 295 ex"},
    TokenCase{u"0x1f", "296 31"}, TokenCase{u"0X1F", "296 31"}, TokenCase{u"0xffffffff", "296 -1"},
    TokenCase{u"0x1g", "296 1 | 295 g"}, TokenCase{u"0x1.5", "296 1 | 324 | 296 5"},
    TokenCase{u"00x1", "296 0 | 295 x1"}, TokenCase{u"1x", "296 1 | 295 x"},
    TokenCase{u"08", "296 8"}, TokenCase{u"010", "296 10"},
    TokenCase{u"1.x", "296 1 | 324 | 295 x"}, TokenCase{u"1.", "296 1 | 324"},
    TokenCase{u"1.5.3", "297 1.5 | 324 | 296 3"}, TokenCase{u".5", "324 | 296 5"},
    TokenCase{u"2147483647", "296 2147483647"},
    TokenCase{u"2147483648", "-1 2147483648"}, TokenCase{u"0x", "-1 0x"},
    TokenCase{u"0x123456789", "-1 0x123456789"}, TokenCase{u"1e999", "-1 1e999"},
    TokenCase{u"1.toString", "296 1 | 324 | 295 toString"}));

INSTANTIATE_TEST_SUITE_P(NamesAndKeywords, LexTokenStream, testing::Values(
    TokenCase{u"var Var _x1", "257 | 295 Var | 295 _x1"},
    TokenCase{u"a div b", "295 a | 310 d | 295 b"},
    TokenCase{u"obj.new obj.var obj.div obj.class",
              "295 obj | 324 | 295 new | 295 obj | 324 | 295 var | 295 obj | 324 | 295 div | 295 obj | 324 | 295 class"},
    TokenCase{u"new x", "272 | 295 x"},
    TokenCase{u"obj. /* c */ delete", "295 obj | 324 | 295 delete"},
    TokenCase{u"m.$1 m.$9", "295 m | 324 | 295 $1 | 295 m | 324 | 295 $9"},
    TokenCase{u"m.$0 x", "295 m | 324 | 295 x"},
    TokenCase{u"m.$x y", "295 m | 324 | 295 y"},
    TokenCase{u"$1", "296 1"},
    TokenCase{u"名前 x\u3000y", "295 x | 295 y"},
    TokenCase{u"a\tb\x0b" u"c\x01" u"d", "295 a | 295 b | 295 c | 295 d"}));

INSTANTIATE_TEST_SUITE_P(StringsAndComments, LexTokenStream, testing::Values(
    TokenCase{u"'a\\nb'", "294 a\\nb"}, TokenCase{u"\"a\\qb\"", "294 ab"},
    TokenCase{u"\"it's\" 'say \"hi\"'", "294 it's | 294 say \"hi\""},
    TokenCase{u"\"a\\\"b\" x", "294 a\"b | 295 x"}, TokenCase{u"\"\\\\\"", "294 \\"},
    TokenCase{u"x \"open", "295 x"}, TokenCase{u"x \"open\\", "295 x"},
    TokenCase{u"a // note\nb", "295 a | 295 b"}, TokenCase{u"a /* x\n y */ b", "295 a | 295 b"},
    TokenCase{u"a /* x **/ b", "295 a | 295 b"}, TokenCase{u"a /*/ b */ c", "295 a | 295 c"},
    TokenCase{u"a /* never closed", "295 a"}, TokenCase{u"a // to the end", "295 a"},
    TokenCase{u"  /* only */ // comments\r\n \t", ""}, TokenCase{u"", ""}));

TEST(Lex, KeywordCodes) {
  const std::pair<std::u16string_view, int32_t> keywords[] = {
      {u"var", 257},      {u"function", 258}, {u"if", 260},         {u"else", 261},
      {u"while", 262},    {u"for", 263},      {u"continue", 264},   {u"break", 265},
      {u"return", 266},   {u"with", 267},     {u"this", 268},       {u"null", 269},
      {u"true", 270},     {u"false", 271},    {u"new", 272},        {u"delete", 273},
      {u"void", 274},     {u"typeof", 275},   {u"try", 276},        {u"catch", 277},
      {u"finally", 278},  {u"throw", 279},    {u"undefined", 280},  {u"infinity", 281},
      {u"in", 282},       {u"case", 283},     {u"class", 284},      {u"const", 285},
      {u"debugger", 286}, {u"do", 287},       {u"enum", 288},       {u"export", 289},
      {u"extends", 290},  {u"import", 291},   {u"super", 292},      {u"switch", 293},
      {u"NaN", 502},
  };
  TJLex lex;
  for (const auto& [text, code] : keywords) {
    // Setting a new source restarts the same lexer, so nothing of the previous keyword may carry
    // over.
    lex.SetSource(text);
    ASSERT_TRUE(lex.NextToken());
    EXPECT_EQ(lex.Token(), code) << std::string(text.begin(), text.end());
  }
}

TEST(Lex, DoubleQuotedEscapes) {
  TJLex lex;
  lex.SetSource(u"\"\\b\\f\\n\\r\\t\\\"\\\\\\x\"");
  ASSERT_TRUE(lex.NextToken());
  EXPECT_EQ(lex.Token(), tkString);
  // \n becomes the two characters CR LF, while \r stays a single CR. The unknown \x at the end
  // adds nothing, neither the backslash nor the letter.
  EXPECT_EQ(lex.TokenText(), std::u16string(u"\b\f\r\n\r\t\"\\"));
}

TEST(Lex, StringKeepsLineBreaksAndCountsThem) {
  TJLex lex;
  lex.SetSource(u"'a\r\nb' x");
  ASSERT_TRUE(lex.NextToken());
  EXPECT_EQ(lex.TokenText(), std::u16string(u"a\r\nb"));
  EXPECT_EQ(lex.Line(), 2);
}

TEST(Lex, LineIsWhereTheCurrentTokenEnds) {
  for (std::u16string_view source : {u"a\nb\nc\n", u"a\r\nb\r\nc\r\n"}) {
    TJLex lex;
    lex.SetSource(source);
    std::vector<int32_t> lines;
    while (lex.NextToken()) lines.push_back(lex.Line());
    // Both sources must give the same numbers, so a line is counted per line feed and the CR
    // before it adds none.
    EXPECT_EQ(lines, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(lex.Line(), 4);  // the end of the text lies after the last line feed
  }
}

TEST(Lex, TokenAtTheVeryEndStands) {
  TJLex lex;
  lex.SetSource(u"abc");
  ASSERT_TRUE(lex.NextToken());
  EXPECT_EQ(lex.Token(), tkIdentifier);
  // Eof does not mean that no characters are left: it stays false while the last token is current
  // and turns true when the next NextToken finds nothing.
  EXPECT_FALSE(lex.Eof());
  EXPECT_FALSE(lex.NextToken());
  EXPECT_TRUE(lex.Eof());
  EXPECT_EQ(lex.Token(), tkNone);
  EXPECT_EQ(lex.TokenText(), std::u16string(u"abc"));  // the last token's text stays
}

TEST(Lex, EofFollowsTheText) {
  TJLex lex;
  // A lexer without a source is already at its end. An empty source puts it there at once, before
  // the first NextToken.
  EXPECT_TRUE(lex.Eof());
  lex.SetSource(u"x");
  EXPECT_FALSE(lex.Eof());
  lex.SetSource(u"");
  EXPECT_TRUE(lex.Eof());
  EXPECT_FALSE(lex.NextToken());
}

TEST(Lex, InsertedTextIsReadNextAsIfWrittenInPlace) {
  TJLex lex;
  lex.SetSource(u"a; b");
  ASSERT_TRUE(lex.NextToken());
  ASSERT_TRUE(lex.NextToken());
  ASSERT_EQ(lex.Token(), tkSemicolon);
  lex.InsertSource(u"x\ny\n");
  EXPECT_EQ(lex.PendingInserts(), 1u);
  std::string rest;
  while (lex.NextToken()) rest += Describe(lex) + "@" + std::to_string(lex.Line()) + " ";
  EXPECT_EQ(rest, "295 x@1 295 y@2 295 b@3 ");
  EXPECT_EQ(lex.PendingInserts(), 0u);
}

TEST(Lex, InsertedTextJoinsTheCharactersAroundIt) {
  TJLex lex;
  lex.SetSource(u"a;b");
  lex.NextToken();
  lex.NextToken();
  // No separator is put between the insert and what follows: c and the unread b become the one
  // name cb. An insert that must stay apart has to end with a blank or a line break.
  lex.InsertSource(u"c");
  ASSERT_TRUE(lex.NextToken());
  EXPECT_EQ(Describe(lex), "295 cb");
}

TEST(Lex, NestedInsertsAreCountedUntilRead) {
  TJLex lex;
  lex.SetSource(u"; end");
  lex.NextToken();
  lex.InsertSource(u"; one ");
  lex.NextToken();  // ; of the first insert
  // Lands inside the first insert, whose " one " is still unread, so both count as pending. The
  // order of reading is two, one, end, the latest insert first.
  lex.InsertSource(u"two ");
  EXPECT_EQ(lex.PendingInserts(), 2u);
  lex.NextToken();  // two
  EXPECT_EQ(lex.PendingInserts(), 2u);  // its trailing space is still unread
  lex.NextToken();  // one
  EXPECT_EQ(lex.PendingInserts(), 1u);
  lex.NextToken();  // end
  EXPECT_EQ(lex.PendingInserts(), 0u);
  // An empty insert has nothing to read and is not counted.
  lex.InsertSource(u"");
  EXPECT_EQ(lex.PendingInserts(), 0u);
}

TEST(Lex, DebugHookTracesEveryToken) {
  TJLex lex;
  std::vector<std::u16string> trace;
  lex.SetDebugHook([&trace](TJLex&, const std::u16string& text) { trace.push_back(text); });
  lex.SetSource(u"foo = 0x; // c");
  while (lex.NextToken()) {
  }
  // The hook gets the code with the text in brackets, also for the invalid 0x. Neither the comment
  // nor the end of the text makes an entry, so four tokens give four.
  EXPECT_EQ(trace, (std::vector<std::u16string>{u"295( foo )", u"316( = )", u"-1( 0x )", u"305( ; )"}));
  lex.Reset();
  lex.SetSource(u"x");
  lex.NextToken();
  EXPECT_EQ(trace.back(), u"295( x )");  // the hook survives Reset
}

TEST(Lex, ResetForgetsTheText) {
  TJLex lex;
  lex.SetSource(u"a\nb");
  lex.NextToken();
  lex.NextToken();
  lex.Reset();
  EXPECT_EQ(lex.Line(), 1);
  EXPECT_EQ(lex.Token(), tkNone);
  EXPECT_TRUE(lex.Eof());
  EXPECT_FALSE(lex.NextToken());
}

}  // namespace

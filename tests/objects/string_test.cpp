// The String object: byte-wise character access, search and extraction, the
// HTML wrappers, the length and text properties, case and encoding
// conversions under both code pages, and the regular-expression methods.
#include <gtest/gtest.h>

#include <string>

#include "objects/ecma_string.h"
#include "platform/codepage.h"
#include "tests/objects/string_regexp_scripts.h"

namespace {

using StringScript = string_regexp_test::ScriptTest;

TEST_F(StringScript, IndexStyleReadsOneByte) {
  ExpectValues({
      {"'abc'[1]", "b"},
      {"'abc'[-1]", "c"},
      {"'abc'[-3]", "a"},
      {"'abc'['0x1']", "b"},  // any integer syntax
      {"'abc'[3]", "|EIndexError => 3"},
      {"'abc'[-4]", "|EIndexError => -4"},
      {"'abc'['length']", "|EIndexError => length"},
      {"'abc'[1.5]", "|EIndexError => 1.5"},
      {"''[0]", "|EIndexError => 0"},
      {"(new String('xyz'))[2]", "z"},
  });
}

TEST_F(StringScript, CharAtAndCharCodeAtClampTheIndex) {
  ExpectValues({
      {"'abc'.charAt(1)", "b"},
      {"'abc'.charAt(5)", ""},
      {"'abc'.charAt(3)", ""},
      {"'abc'.charAt(-1)", "a"},
      {"'abc'.charAt((-2147483647 - 1))", "a"},
      {"'abc'.charAt('2')", "c"},
      {"typeof 'abc'.charAt()", "undefined"},
      {"'abc'.charCodeAt(0)", "97"},
      {"'abc'.charCodeAt(5)", "NaN"},
      {"String.fromCharCode(200).charCodeAt(0)", "200"},  // bytes count 0 to 255
      // The empty text has no first byte for a negative index to choose.
      {"''.charAt(-1) + '|'", "|"},
      {"''.charCodeAt(-1)", "NaN"},
      {"''.charAt(0) + '|'", "|"},
  });
}

TEST_F(StringScript, IndexOfFindsSubstringsFromAStart) {
  ExpectValues({
      {"'abcb'.indexOf('b')", "1"},
      {"'abcb'.indexOf('b', 2)", "3"},
      {"'abcb'.indexOf('b', -5)", "1"},
      {"'abcb'.indexOf('cb')", "2"},
      {"'abcb'.indexOf('x')", "-1"},
      {"'abcb'.indexOf('')", "-1"},
      {"''.indexOf('')", "-1"},
      {"'abcb'.indexOf('b', 4)", "-1"},
      {"'abcb'.indexOf('b', 2147483647)", "-1"},
      {"'a1b'.indexOf(1)", "1"},
      {"typeof 'abc'.indexOf()", "undefined"},
  });
}

TEST_F(StringScript, LastIndexOfLooksForAnyOfASetOfBytes) {
  ExpectValues({
      {"'abcabc'.lastIndexOf('xc')", "5"},
      {"'abcabc'.lastIndexOf('a')", "3"},
      {"'abcabc'.lastIndexOf('xyz')", "-1"},
      {"'abcabc'.lastIndexOf('')", "-1"},
      // n removes the byte at the 1-based position length - n + 1 first.
      {"'abcabc'.lastIndexOf('c', 1)", "2"},   // removes the last c: a b c a b
      {"'abcabc'.lastIndexOf('c', 6)", "4"},   // removes the first a: the last c moves to 4
      {"'abcabc'.lastIndexOf('c', 0)", "5"},   // position 7 lies outside
      {"'abcabc'.lastIndexOf('c', 7)", "5"},   // position 0 lies outside
      {"'abcabc'.lastIndexOf('c', (-2147483647 - 1))", "5"},
      {"'abcabc'.lastIndexOf('c', 2147483647)", "5"},
  });
}

TEST_F(StringScript, SubstrCountsALength) {
  ExpectValues({
      {"'abcdef'.substr(1, 2)", "bc"},
      {"'abcdef'.substr(-2)", "ef"},
      {"'abcdef'.substr(1)", "bcdef"},
      {"'abcdef'.substr(-10, 2)", "ab"},
      {"'abcdef'.substr(4, 10)", "ef"},
      {"'abcdef'.substr(6) + '|'", "|"},
      {"'abcdef'.substr(1, -1) + '|'", "|"},
      {"'abcdef'.substr(1, 0) + '|'", "|"},
      {"'abcdef'.substr((-2147483647 - 1), 2147483647)", "abcdef"},
      {"'abcdef'.substr(2147483647, 2147483647) + '|'", "|"},
  });
}

TEST_F(StringScript, SliceIncludesItsEnd) {
  ExpectValues({
      {"'abcdef'.slice(1)", "bcdef"},
      {"'abcdef'.slice(1, 3)", "bcd"},
      {"'abcdef'.slice(-3, -1)", "def"},
      {"'abcdef'.slice(-3)", "def"},
      {"'abcdef'.slice(0, 0)", "a"},
      {"'abcdef'.slice(2, 100)", "cdef"},
      {"'abcdef'.slice(3, 1) + '|'", "|"},
      {"'abcdef'.slice(-10) + '|'", "|"},  // a first position before the text takes nothing
      {"'abcdef'.slice(6) + '|'", "|"},
      {"'abcdef'.slice(2147483647, 2147483647) + '|'", "|"},
      {"'abcdef'.slice((-2147483647 - 1), (-2147483647 - 1)) + '|'", "|"},
      {"'abcdef'.slice(0, 2147483647)", "abcdef"},
  });
}

TEST_F(StringScript, SubstringEndsBeforeItsEnd) {
  ExpectValues({
      {"'abcdef'.substring(1)", "bcdef"},
      {"'abcdef'.substring(1, 3)", "bc"},
      {"'abcdef'.substring(3, 1) + '|'", "|"},
      {"'abcdef'.substring(-3, -1)", "de"},
      {"'abcdef'.substring(0, 100)", "abcdef"},
      {"'abcdef'.substring(1, 1) + '|'", "|"},  // positions 2 to 1
      {"'abcdef'.substring(1, 2)", "b"},
      {"'abcdef'.substring(2147483647, (-2147483647 - 1)) + '|'", "|"},
      {"typeof 'abcdef'.substring()", "undefined"},
  });
}

TEST_F(StringScript, HtmlWrappersSurroundTheText) {
  ExpectValues({
      {"'x'.anchor('n')", "<A NAME=\"n\">x</A>"},
      {"'x'.big()", "<BIG>x</BIG>"},
      {"'x'.blink()", "<BLINK>x</BLINK>"},
      {"'x'.bold(1, 2)", "<B>x</B>"},
      {"'x'.fixed()", "<TT>x</TT>"},
      {"'x'.fontcolor('red')", "<FONT COLOR=\"red\">x</FONT>"},
      {"'x'.fontsize(3)", "<FONT SIZE=\"3\">x</FONT>"},
      {"'x'.italics()", "<I>x</I>"},
      {"'x'.link('http://a/')", "<A HREF=\"http://a/\">x</A>"},
      {"'x'.small()", "<SMALL>x</SMALL>"},
      {"'x'.strike()", "<STRIKE>x</STRIKE>"},
      {"'x'.sub()", "<SUB>x</SUB>"},
      {"'x'.sup()", "<SUP>x</SUP>"},
      {"typeof 'x'.anchor()", "undefined"},
      {"typeof 'x'.link()", "undefined"},
  });
}

TEST_F(StringScript, ConcatAndFromCharCode) {
  ExpectValues({
      {"'ab'.concat(1, true)", "ab1true"},
      {"typeof 'ab'.concat()", "undefined"},
      {"String.fromCharCode(65, 66, 321)", "ABA"},
      {"String.fromCharCode(-191)", "A"},
      {"'xyz'.fromCharCode(97)", "a"},
      {"typeof String.fromCharCode()", "undefined"},
      {"bytes(String.fromCharCode(0, 255, 256))", "0 255 0"},
  });
}

TEST_F(StringScript, ConversionsToNumbersAndTruthUseTheText) {
  ExpectValues({
      {"new String('12') * 2", "24"},
      {"new String('abc').toString()", "abc"},
      {"new String(12.5)", "12.5"},
      {"new String().length", "0"},
      {"typeof new String('a')", "object"},
      {"'abc'.toString(16)", "abc"},
  });
}

TEST_F(StringScript, LengthAndTextProperties) {
  ExpectValues({
      {"'abc'.length", "3"},
      {"''.length", "0"},
      {"'abc'.LENGTH", "3"},  // property names ignore case
      {"'abc'.text", "abc"},
  });
  EXPECT_EQ(Run("s = new String('abcdef'); s.length = 2; print(s, ' ', s.length);"), "ab 2");
  EXPECT_EQ(Run("s = new String('ab'); s.length = 4; print('[', s, ']');"), "[ab  ]");
  EXPECT_EQ(Run("s = new String('ab'); s.text = 'xyz'; print(s.length, s);"), "3xyz");
  EXPECT_EQ(Run("s = new String('abc'); s.length = -1;"), "|EStringError => length error -1");
  EXPECT_EQ(Run("s = new String('abc'); s.length = 2147483647;"), "|EStringError => length error 2147483647");
  EXPECT_EQ(Run("'abc'.length = 1;"), "|ENameError => length");
  EXPECT_EQ(Run("s = 'abc'; s[0] = 'x';"), "|ENameError => ");
}

// The methods are the class's, not copies per object, and a member read on a
// string value shares its text: temporary String objects cost little and go
// with the read.
TEST_F(StringScript, TemporaryStringObjectsShareTheTextAndDoNotPileUp) {
  {
    TJValue text = TJValue::String(std::string(1000, 'x'));
    TJValueList args{text};
    TJPtr<TJStringObject> wrapper = host.engine.RunFactory().Make<TJStringObject>(&args);
    EXPECT_EQ(wrapper->Text().data(), text.StringValue().data());
  }

  EXPECT_EQ(Run("s = 'abc'; n = 0; for (i = 0; i < 10000; i++) n += s.length + s.charAt(1).length; print(n);"),
            "40000");
  EXPECT_LT(host.engine.RunFactory().Count(), 10);
}

// Method reads of string values may share one temporary object: what a
// script keeps or changes must still belong to its own text.
TEST_F(StringScript, MethodsOfStringValuesKeepTheirOwnText) {
  EXPECT_EQ(Run("f = 'abc'.charAt; g = 'xyz'.charAt; t = 'pq'.charAt(1); print(f(0) + g(0) + t + f(2));"),
            "axqc");
  EXPECT_EQ(Run("s = 'abc'; n = s.indexOf('c'); s.removeKey('indexOf'); print(n + ' ' + s.indexOf('b'));"),
            "2 1");
  EXPECT_EQ(Run("a = 'abc'; b = 'de'; print(a.charAt(b.indexOf('e')) + b.charAt(a.indexOf('c') - 1));"),
            "be");
}

TEST_F(StringScript, CaseConversionKeepsDoubleByteCharacters) {
  // CP932: 0x83 0x41 is a katakana whose trail byte is the letter A.
  platform::SetActiveCodePage(932);
  EXPECT_EQ(Value("bytes(String.fromCharCode(0x83, 0x41, 0x41, 0x62).toLowerCase())"), "131 65 97 98");
  EXPECT_EQ(Value("bytes(String.fromCharCode(0x83, 0x61, 0x61, 0x42).toUpperCase())"), "131 97 65 66");
  // The same on a text in a variable (at top level and in a call) and in a String object.
  EXPECT_EQ(Run("function inCall(s) { return bytes(s.toLowerCase()) + '|' + bytes(s.toUpperCase()); }"
                "s = String.fromCharCode(0x83, 0x41, 0x41, 0x62, 0x83, 0x61); o = new String(s);"
                "print(bytes(s.toLowerCase()) + '|' + bytes(s.toUpperCase()) + '|' + inCall(s) + '|' +"
                "      bytes(o.toUpperCase()));"),
            "131 65 97 98 131 97|131 65 65 66 131 97|131 65 97 98 131 97|131 65 65 66 131 97|131 65 65 66 131 97");
  // UTF-8 has no ASCII trail bytes; letters beyond ASCII stay as they are.
  platform::SetActiveCodePage(65001);
  EXPECT_EQ(Value("bytes(String.fromCharCode(0x83, 0x61, 0xC3, 0xA9, 0x62).toUpperCase())"), "131 65 195 169 66");
  EXPECT_EQ(Value("bytes(String.fromCharCode(0x83, 0x41, 0xC3, 0xA9, 0x42).toLowerCase())"), "131 97 195 169 98");
}

TEST_F(StringScript, LastIndexOfSkipsTrailBytes) {
  const char* katakanaThenA = "String.fromCharCode(0x83, 0x41, 0x41)";
  const char* eAcuteTwice = "String.fromCharCode(0xC3, 0xA9, 0xA9)";
  platform::SetActiveCodePage(932);
  EXPECT_EQ(Value(std::string(katakanaThenA) + ".lastIndexOf('A')"), "2");
  EXPECT_EQ(Value(std::string(katakanaThenA) + ".lastIndexOf('A', 1)"), "-1");  // only the trail byte is left
  EXPECT_EQ(Value(std::string(katakanaThenA) + ".lastIndexOf(String.fromCharCode(0x83))"), "0");  // lead bytes count
  EXPECT_EQ(Value(std::string(eAcuteTwice) + ".lastIndexOf(String.fromCharCode(0xA9))"), "2");  // A9 is single-byte
  platform::SetActiveCodePage(65001);
  EXPECT_EQ(Value(std::string(katakanaThenA) + ".lastIndexOf('A')"), "2");
  EXPECT_EQ(Value(std::string(katakanaThenA) + ".lastIndexOf('A', 1)"), "1");  // 0x41 follows no UTF-8 lead byte
  EXPECT_EQ(Value(std::string(eAcuteTwice) + ".lastIndexOf(String.fromCharCode(0xA9))"), "2");
  EXPECT_EQ(Value(std::string(eAcuteTwice) + ".lastIndexOf(String.fromCharCode(0xA9), 1)"), "-1");
  // A lead byte at the end, or one whose sequence is cut short, stands alone.
  EXPECT_EQ(Value("String.fromCharCode(0x61, 0xE3, 0x62).lastIndexOf('b')"), "2");
  EXPECT_EQ(Value("String.fromCharCode(0x61, 0xE3).lastIndexOf(String.fromCharCode(0xE3))"), "1");
}

TEST_F(StringScript, JapaneseEncodingConversions) {
  platform::SetActiveCodePage(932);
  // Hiragana n: Shift_JIS 82 F1, EUC-JP A4 F3, JIS ESC $ B 24 73.
  const std::string sjis = "String.fromCharCode(0x82, 0xF1)";
  const std::string euc = "String.fromCharCode(0xA4, 0xF3)";
  const std::string jis = "String.fromCharCode(27, 36, 66, 0x24, 0x73)";
  ExpectValues({
      {"bytes(" + sjis + ".toEUC())", "164 243"},
      {"bytes(" + sjis + ".toJIS())", "27 36 66 36 115"},
      {"bytes(" + sjis + ".toSJIS())", "130 241"},
      {"bytes(" + euc + ".toSJIS())", "130 241"},
      {"bytes(" + jis + ".toSJIS())", "130 241"},
      {"bytes(" + jis + ".toEUC())", "164 243"},
      {"'plain'.toJIS()", "plain"},
      {"bytes(" + jis + ".fromJIStoSJIS())", "130 241"},
      {"bytes(" + jis + ".fromJIStoEUC())", "164 243"},
      {"bytes(" + euc + ".fromEUCtoSJIS())", "130 241"},
      {"bytes(" + euc + ".fromEUCtoJIS())", "27 36 66 36 115"},
      {"bytes(" + sjis + ".fromSJIStoEUC())", "164 243"},
      {"bytes(" + sjis + ".fromSJIStoJIS())", "27 36 66 36 115"},
      // Through Unicode: the active code page to UTF-8 and back, and UTF-16.
      {"bytes(" + sjis + ".toUTF8())", "227 130 147"},
      {"bytes(String.fromCharCode(227, 130, 147).fromUTF8toSJIS())", "130 241"},
      {"bytes(" + sjis + ".toWide())", "147 48"},
      {"bytes('Ab'.toWide())", "65 0 98 0"},
  });
  platform::SetActiveCodePage(65001);
  ExpectValues({
      {"bytes(String.fromCharCode(227, 130, 147).toUTF8())", "227 130 147"},
      {"bytes(String.fromCharCode(227, 130, 147).fromUTF8toSJIS())", "227 130 147"},
      {"bytes(String.fromCharCode(227, 130, 147).toWide())", "147 48"},
  });
}

TEST_F(StringScript, JapaneseConversionsReadUtf8AsItsOwnEncodingInCodePage65001) {
  platform::SetActiveCodePage(65001);
  const std::string nihon = "String.fromCharCode(0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC)";  // 日本
  const std::string aEAcuteNichi = "String.fromCharCode(0x61, 0xC3, 0xA9, 0xE6, 0x97, 0xA5)";  // aé日
  const std::string nichiEAcute = "String.fromCharCode(0xE6, 0x97, 0xA5, 0xC3, 0xA9)";  // 日é
  const std::string halfWidthGa = "String.fromCharCode(0xEF, 0xBD, 0xB6, 0xEF, 0xBE, 0x9E)";  // ｶﾞ
  ExpectValues({
      {"bytes(" + nihon + ".toSJIS())", "147 250 150 123"},
      {"bytes(" + nihon + ".toEUC())", "198 252 203 220"},
      {"bytes(" + nihon + ".toJIS())", "27 36 66 70 124 75 92"},
      // A character CP932 lacks keeps its bytes; JIS text returns to single bytes first.
      {"bytes(" + aEAcuteNichi + ".toSJIS())", "97 195 169 147 250"},
      {"bytes(" + aEAcuteNichi + ".toJIS())", "97 195 169 27 36 66 70 124"},
      {"bytes(" + nichiEAcute + ".toJIS())", "27 36 66 70 124 27 40 74 195 169"},
      {"bytes(" + halfWidthGa + ".toSJIS())", "182 222"},
      {"bytes(" + halfWidthGa + ".toEUC())", "142 182 142 222"},
      {"bytes(" + halfWidthGa + ".toJIS())", "27 36 66 37 44"},
      // Bytes that are no UTF-8 are guessed at as before.
      {"bytes(String.fromCharCode(0x82, 0xF1).toEUC())", "164 243"},
      {"bytes(String.fromCharCode(0xA4, 0xF3).toSJIS())", "130 241"},
  });
  platform::SetActiveCodePage(932);
  // Code page 932 guesses: these bytes read as EUC-JP or Shift_JIS, undecided.
  EXPECT_EQ(Value("bytes(" + nihon + ".toSJIS())"), "230 151 165 230 156 172");
}

TEST_F(StringScript, PatternMethodsWithAPatternText) {
  ExpectValues({
      {"list('a1b22'.match('\\d+'))", "[1]"},
      {"list('a1b22'.match('\\d+', 'g'))", "[1,22]"},
      {"list('abc'.match('x'))", "undefined"},
      {"'a1b22'.search('\\d\\d')", "3"},
      {"'abc'.search('x')", "-1"},
      {"'abc'.search('B', 'i')", "1"},
      {"'aXbXc'.replace('X', '-')", "a-b-c"},
      {"'AAA'.replace('a', 'ig')", "igigig"},  // the replacement has also served as the flags
      {"'AAA'.replace('a', 'i', '-')", "---"},
      {"'Aba'.replace('a', 'x', '-')", "Ab-"},  // the flags x set both modifiers off
      {"'abc'.replace('b')", "ac"},
      {"'ab'.replace('(a)', '$1')", "$1b"},
      {"list('a,b,,c,'.split(','))", "[a,b,,c,]"},
      {"list('a,b,c'.split(',', 2))", "[a,b]"},
      {"list('a,b,c'.split(',', '2'))", "[a,b]"},  // a numeric text is a limit too
      {"list('aXbxc'.split('x', 'i', 2))", "[a,b]"},
      {"list('aXbxc'.split('x', 'i'))", "[a,b,c]"},
      {"list('a,b,c'.split(',', 0))", "[]"},
      {"list('abc'.split(','))", "[abc]"},
      {"typeof 'abc'.match()", "undefined"},
      {"typeof 'abc'.split()", "undefined"},
  });
}

TEST_F(StringScript, PatternMethodsWithARegExpObject) {
  ExpectValues({
      {"list('a1b22'.match(new RegExp('\\d+', 'g')))", "[1,22]"},
      {"'xAy'.search(new RegExp('a', 'i'))", "1"},
      {"'aXbXc'.replace(new RegExp('x', 'i'), '-')", "a-b-c"},
      {"'aXbXc'.replace(new RegExp('X'))", "abc"},
      {"list('a,b,c'.split(new RegExp(','), 2))", "[a,b]"},
      {"list('a,b,c'.split(new RegExp(','), 'x'))", "[]"},  // with a RegExp the second argument is the limit
      {"list('a,b,c'.split(new RegExp(',')))", "[a,b,c]"},
  });
}

// Patterns that match the empty text move one byte on after each empty
// match, so replace and split end.
TEST_F(StringScript, EmptyMatchesMoveOnInReplaceAndSplit) {
  ExpectValues({
      {"'abc'.replace('', '-')", "-a-b-c-"},
      {"'abc'.replace('x*', '-')", "-a-b-c-"},
      {"'aab'.replace('a*', '-')", "--b-"},
      {"list('abc'.split(''))", "[,a,b,c,]"},
      {"list('abc'.split('x*', 3))", "[,a,b]"},
      {"list(''.split(''))", "[,]"},
      {"list('abc'.match('x*', 'g'))", "[,,,]"},
      {"new RegExp('x*').replace('ab', '.')", ".a.b."},
  });
}

TEST_F(StringScript, PatternErrorsAreScriptErrors) {
  ExpectValues({
      {"'abc'.match('(')", "|ERegExp => ("},
      {"'abc'.replace('[', 'x')", "|ERegExp => ["},
      {"'abc'.split('a)')", "|ERegExp => a)"},
      {"'abc'.search(new RegExp('(?<'))", "|ERegExp => (?<"},
  });
  // Catastrophic backtracking ends with an error instead of running for ages.
  EXPECT_EQ(Run("s = 'cb'; for (i = 0; i < 40; i++) s = 'a' + s; print(s.search('(a+)+b'));"),
            "|ERegExp => (a+)+b");
  EXPECT_EQ(Run("try { 'a'.match('('); } catch (e) { print(e); }"), "ERegExp");
}

}  // namespace

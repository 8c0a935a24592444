// The lexical analyser: script text (UTF-16) to tokens for the parser.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/hashtable.h"

// Token codes. Hosts see them in the debug trace, so the numbers are fixed.
enum TJToken : int32_t {
  tkNone = 0,  // no current token (end of the text)
  tkInvalid = -1,  // a numeric literal that does not convert; TokenText holds it

  tkVar = 257,
  tkFunction = 258,
  tkIf = 260,
  tkElse = 261,
  tkWhile = 262,
  tkFor = 263,
  tkContinue = 264,
  tkBreak = 265,
  tkReturn = 266,
  tkWith = 267,
  tkThis = 268,
  tkNull = 269,
  tkTrue = 270,
  tkFalse = 271,
  tkNew = 272,
  tkDelete = 273,
  tkVoid = 274,
  tkTypeof = 275,
  tkTry = 276,
  tkCatch = 277,
  tkFinally = 278,
  tkThrow = 279,
  tkUndefined = 280,  // reserved
  tkInfinity = 281,   // reserved
  tkIn = 282,
  tkCase = 283,  // reserved
  tkClass = 284,
  tkConst = 285,     // reserved
  tkDebugger = 286,  // reserved
  tkDo = 287,
  tkEnum = 288,    // reserved
  tkExport = 289,  // reserved
  tkExtends = 290,
  tkImport = 291,
  tkSuper = 292,
  tkSwitch = 293,  // reserved
  tkNaN = 502,

  tkString = 294,      // TokenText holds the decoded content
  tkIdentifier = 295,  // TokenText holds the name
  tkInteger = 296,     // TokenInteger
  tkNumber = 297,      // TokenNumber

  tkLeftParen = 299,
  tkRightParen = 300,
  tkLeftBrace = 301,
  tkRightBrace = 302,
  tkLeftBracket = 303,
  tkRightBracket = 304,
  tkSemicolon = 305,
  tkComma = 306,

  // Operator tokens; TokenOp tells which operator (see the operator scanner).
  tkAddOp = 308,     // + -
  tkShiftOp = 309,   // << >> >>>: '<' '>' '3'
  tkMulOp = 310,     // * / % div: '*' '/' '%' 'd'
  tkRelOp = 311,     // < > <= >=: '<' '>' '(' ')'
  tkEqualOp = 312,   // == != === !==: '=' '!' '3' '2'
  tkAssignOp = 313,  // += -= *= /= %= &= |= ^= <<= >>= >>>=: the operator, '<' '>' '3' for the shifts
  tkIncDec = 314,    // ++ --: '+' '-'
  tkUnaryOp = 315,   // ! ~

  tkAssign = 316,  // =
  tkQuestion = 317,
  tkColon = 318,
  tkLogicalOr = 319,
  tkLogicalAnd = 320,
  tkBitOr = 321,
  tkBitXor = 322,
  tkBitAnd = 323,
  tkDot = 324,
};

class TJLex {
 public:
  // Receives one trace line per token, such as "295( foo )".
  using TDebugHook = std::function<void(TJLex& sender, const std::u16string& text)>;

  TJLex();
  TJLex(const TJLex&) = delete;
  TJLex& operator=(const TJLex&) = delete;

  // Line 1, no text, no token, Eof set. The debug hook stays.
  void Reset();
  // Starts reading a new text from its beginning.
  void SetSource(std::u16string_view text);
  // Reads the next token; false at the end of the text (Token is then 0).
  bool NextToken();
  // Inserts text at the read position: the next character read is its first.
  // `source` tags it for Source (0 stands for the text given to SetSource).
  void InsertSource(std::u16string_view text, int32_t source = 0);
  // How many inserted texts have not been read to their end yet.
  size_t PendingInserts();

  int32_t Token() const { return token_; }
  const std::u16string& TokenText() const { return tokenText_; }
  char16_t TokenOp() const { return op_; }
  int32_t TokenInteger() const { return integer_; }
  double TokenNumber() const { return number_; }
  // Line counts the lines of every text read, inserted ones included;
  // SourceLine is the line within the text the current token was read from,
  // and Source that text's tag.
  int32_t Line() const { return line_; }
  int32_t SourceLine() const { return line_ - tokenLineBase_; }
  int32_t Source() const { return tokenSource_; }
  bool Eof() const { return eof_; }
  // Whether the text ended inside a string literal or a block comment, which
  // ends the token stream early.
  bool EndedUnclosed() const { return unclosed_; }

  void SetDebugHook(TDebugHook hook) { debugHook_ = std::move(hook); }

 private:
  static constexpr int32_t kEndOfText = -1;

  // The unread text is kept in reverse order, so that reading a character is
  // a pop from the back and inserting text at the read position is an append.
  int32_t Peek(size_t ahead = 0) const {
    return ahead < unread_.size() ? unread_[unread_.size() - 1 - ahead] : kEndOfText;
  }
  char16_t Take() {
    const char16_t c = unread_.back();
    unread_.pop_back();
    if (c == u'\n') ++line_;
    return c;
  }
  // Reads a character into the text of the token being scanned.
  void Keep() { scan_.push_back(Take()); }
  bool KeepIf(char16_t c) {
    if (Peek() != c) return false;
    Keep();
    return true;
  }

  // Each scanner starts at its first character and returns the token code, or
  // 0 for a comment or a character that forms no token. They build the token's
  // text in scan_, which becomes TokenText when a token is produced.
  int32_t ScanOperator();
  int32_t ScanString();
  int32_t ScanNumber();
  int32_t ScanName();
  int32_t OperatorToken(int32_t token, char16_t op) {
    op_ = op;
    return token;
  }
  void SkipLineComment();
  void SkipBlockComment();

  TIntegerHashTable keywords_;
  std::u16string unread_;
  // An inserted text not yet read to its end.
  struct TInsert {
    size_t floor;       // the size of unread_ below it
    int32_t source;     // its tag
    int32_t startLine;  // Line when it was inserted
    int32_t lineBase;   // Line less its own line number
  };
  // Forgets the inserted texts read to their end; the text around each goes
  // on with the line it was at when the insert began.
  void LeaveFinishedInserts();
  int32_t CurrentLineBase() const { return inserts_.empty() ? lineBase_ : inserts_.back().lineBase; }
  int32_t CurrentSource() const { return inserts_.empty() ? 0 : inserts_.back().source; }

  std::vector<TInsert> inserts_;
  int32_t lineBase_ = 0;  // of the text given to SetSource
  int32_t tokenLineBase_ = 0;
  int32_t tokenSource_ = 0;
  int32_t token_ = tkNone;
  int32_t previousToken_ = tkNone;
  std::u16string tokenText_;
  std::u16string scan_;
  std::string narrow_;  // ASCII copy of a name or number for look-up and conversion
  char16_t op_ = 0;
  int32_t integer_ = 0;
  double number_ = 0;
  int32_t line_ = 1;
  bool eof_ = true;
  bool unclosed_ = false;
  TDebugHook debugHook_;
};

/*
 * Turns script text into tokens, one per NextToken call. The unread text is kept reversed in one
 * buffer, so the next character is at its back and InsertSource can put text in front of the rest
 * by appending. NextToken picks a scanner by the class of the next character; the scanner gathers
 * the token's text in scan_ and returns its code, or tkNone when it only skipped something.
 * Inserted sources form a stack that keeps line numbers relative to the text a token came from.
 * The token before the current one matters too: after a dot, keywords are plain names.
 */
#include "engine/ecma_lex.h"

#include <array>
#include <string_view>

#include "support/numconv.h"

namespace {

// The keyword table's code for "div", which the lexer hands out as a
// multiplicative operator.
constexpr int32_t kDivKeyword = 501;

// The code is a plain integer so that kDivKeyword, which is no token of its own, fits beside the
// real ones.
struct TKeyword {
  const char* text;
  int32_t token;
};

constexpr TKeyword kKeywords[] = {
    {"var", tkVar},           {"function", tkFunction}, {"if", tkIf},
    {"else", tkElse},         {"while", tkWhile},       {"for", tkFor},
    {"continue", tkContinue}, {"break", tkBreak},       {"return", tkReturn},
    {"with", tkWith},         {"this", tkThis},         {"null", tkNull},
    {"true", tkTrue},         {"false", tkFalse},       {"new", tkNew},
    {"delete", tkDelete},     {"void", tkVoid},         {"typeof", tkTypeof},
    {"try", tkTry},           {"catch", tkCatch},       {"finally", tkFinally},
    {"throw", tkThrow},       {"undefined", tkUndefined}, {"infinity", tkInfinity},
    {"in", tkIn},             {"case", tkCase},         {"class", tkClass},
    {"const", tkConst},       {"debugger", tkDebugger}, {"do", tkDo},
    {"enum", tkEnum},         {"export", tkExport},     {"extends", tkExtends},
    {"import", tkImport},     {"super", tkSuper},       {"switch", tkSwitch},
    {"NaN", tkNaN},           {"div", kDivKeyword},
};

// What a character starts. Characters above the ASCII range start nothing.
enum TCharClass : uint8_t { ccSkip, ccOperator, ccQuote, ccDigit, ccName };

// Characters not set here, such as blanks and control characters, stay ccSkip because that
// enumerator is zero.
constexpr std::array<TCharClass, 128> MakeCharClasses() {
  std::array<TCharClass, 128> classes{};
  for (char c : std::string_view("!#$%&()*+,-./:;<=>?[\\]^`{|}~@")) {
    classes[static_cast<unsigned char>(c)] = ccOperator;
  }
  classes['"'] = ccQuote;
  classes['\''] = ccQuote;
  for (int c = '0'; c <= '9'; ++c) classes[c] = ccDigit;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = ccName;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = ccName;
  classes['_'] = ccName;
  return classes;
}

constexpr std::array<TCharClass, 128> kCharClasses = MakeCharClasses();

TCharClass ClassOf(char16_t c) { return c < 128 ? kCharClasses[c] : ccSkip; }

bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(int32_t c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Relies on ccDigit and ccName being the last classes of the enum. The range check comes first
// because a negative value must not index the table.
bool IsNameChar(int32_t c) { return c >= 0 && c < 128 && kCharClasses[c] >= ccDigit; }

}  // namespace

TJLex::TJLex() : keywords_(100, false) {
  for (const TKeyword& keyword : kKeywords) keywords_.AddInteger(keyword.text, keyword.token);
  Reset();
}

// Leaves the lexer at the end of an empty text. The keywords and the debug hook stay.
void TJLex::Reset() {
  unread_.clear();
  inserts_.clear();
  lineBase_ = 0;
  tokenLineBase_ = 0;
  tokenSource_ = 0;
  token_ = tkNone;
  previousToken_ = tkNone;
  tokenText_.clear();
  line_ = 1;
  eof_ = true;
  unclosed_ = false;
}

void TJLex::SetSource(std::u16string_view text) {
  Reset();
  unread_.assign(text.rbegin(), text.rend());
  eof_ = text.empty();
}

void TJLex::LeaveFinishedInserts() {
  while (!inserts_.empty() && inserts_.back().floor >= unread_.size()) {
    const int32_t insertedLines = line_ - inserts_.back().startLine;
    inserts_.pop_back();
    (inserts_.empty() ? lineBase_ : inserts_.back().lineBase) += insertedLines;
  }
}

// Finished inserts are dropped first, so one whose last character was just read no longer counts.
// The current token keeps its own line base.
size_t TJLex::PendingInserts() {
  LeaveFinishedInserts();
  return inserts_.size();
}

void TJLex::InsertSource(std::u16string_view text, int32_t source) {
  if (text.empty()) return;
  // Without this, a source inserted just as another one ends would be stacked on the finished one.
  LeaveFinishedInserts();
  inserts_.push_back(TInsert{unread_.size(), source, line_, line_ - 1});
  unread_.append(text.rbegin(), text.rend());
  eof_ = false;
}

// Returns false only when the text runs out, with token_ then tkNone but tokenText_ still that of
// the last token. Reading the last token does not set eof_; the call after it does.
bool TJLex::NextToken() {
  previousToken_ = token_;
  token_ = tkNone;
  int32_t token = tkNone;
  while (token == tkNone) {
    if (unread_.empty()) {
      eof_ = true;
      return false;
    }
    // Needed on every round, as a skipped comment leaves its slash here. The line base and source
    // are also renewed each round, so a token after skipped text gets those of the place where it
    // starts.
    scan_.clear();
    if (!inserts_.empty()) LeaveFinishedInserts();
    tokenLineBase_ = CurrentLineBase();
    tokenSource_ = CurrentSource();
    switch (ClassOf(unread_.back())) {
      case ccOperator: token = ScanOperator(); break;
      case ccQuote: token = ScanString(); break;
      case ccDigit: token = ScanNumber(); break;
      case ccName: token = ScanName(); break;
      case ccSkip: Take(); break;
    }
  }
  token_ = token;
  tokenText_.swap(scan_);
  eof_ = false;
  // Runs last, so the hook sees the lexer with the new token in place.
  if (debugHook_) {
    const std::string code = std::to_string(token_);
    std::u16string trace(code.begin(), code.end());
    trace += u"( ";
    trace += tokenText_;
    trace += u" )";
    debugHook_(*this, trace);
  }
  return true;
}

int32_t TJLex::ScanName() {
  while (IsNameChar(Peek())) Keep();
  if (previousToken_ == tkDot) return tkIdentifier;  // members may be named like keywords
  narrow_.assign(scan_.begin(), scan_.end());  // names are ASCII
  const THashItem* keyword = keywords_.FindItem(narrow_);
  if (!keyword) return tkIdentifier;
  if (keyword->IntegerValue == kDivKeyword) return OperatorToken(tkMulOp, u'd');
  return keyword->IntegerValue;
}

// Any exponent or fraction makes a tkNumber, so 1e3 is one although its value is whole.
int32_t TJLex::ScanNumber() {
  bool floating = false;
  for (;;) {
    const int32_t c = Peek();
    if (IsDigit(c)) {
      Keep();
    } else if (c == '.') {
      // A fraction needs a digit after the point: 1.toString is 1 and ".".
      if (floating || !IsDigit(Peek(1))) break;
      Keep();
      floating = true;
    } else if (c == 'E' || c == 'e') {
      // An exponent only follows the integer digits: 1.5e3 is 1.5 and e3.
      const int32_t next = Peek(1);
      if (floating || !(next == '+' || next == '-' || IsDigit(next))) break;
      // Two characters: the E and the sign or first digit that was checked above.
      Keep();
      Keep();
      floating = true;
    } else if (c == 'X' || c == 'x') {
      // Only a single 0 opens a hexadecimal number; 00x1 gives 00 and then the name x1.
      if (!floating && scan_ == u"0") {
        Keep();
        while (IsHexDigit(Peek())) Keep();
      }
      break;
    } else {
      break;
    }
  }
  narrow_.assign(scan_.begin(), scan_.end());  // digits and letters only
  if (floating) {
    if (TryStrToFloat(narrow_, number_)) return tkNumber;
  } else {
    // Digits that do not convert are not tried again as a floating number; they become tkInvalid.
    if (TryStrToInt(narrow_, integer_)) return tkInteger;
  }
  return tkInvalid;
}

// The quotes are not part of the text. Only double quotes know escapes: in single quotes a
// backslash is an ordinary character, so 'a\' is a complete string.
int32_t TJLex::ScanString() {
  const char16_t quote = Take();
  const bool escapes = quote == u'"';
  for (;;) {
    if (unread_.empty()) {
      unclosed_ = true;  // unterminated: the token stream ends
      return tkNone;
    }
    const char16_t c = Take();
    if (c == quote) return tkString;
    if (c != u'\\' || !escapes) {
      scan_.push_back(c);
      continue;
    }
    if (unread_.empty()) {
      unclosed_ = true;
      return tkNone;
    }
    switch (Take()) {
      case u'\\': scan_.push_back(u'\\'); break;
      case u'b': scan_.push_back(8); break;
      case u'f': scan_.push_back(12); break;
      case u'n': scan_ += u"\r\n"; break;
      case u'r': scan_.push_back(13); break;
      case u't': scan_.push_back(9); break;
      case u'"': scan_.push_back(u'"'); break;
      default: break;  // an unknown escape drops both characters
    }
  }
}

void TJLex::SkipLineComment() {
  while (!unread_.empty()) {
    if (Take() == u'\n') return;
  }
}

void TJLex::SkipBlockComment() {
  while (!unread_.empty()) {
    if (Take() == u'*' && Peek() == u'/') {
      Take();
      return;
    }
  }
  unclosed_ = true;
}

// Takes the longest operator that matches. Operators sharing a token code are told apart by one
// character, which for longer ones is a stand-by sign: '2' for !==, '3' for === and >>>, '(' for
// <= and ')' for >=.
int32_t TJLex::ScanOperator() {
  const char16_t first = Take();
  scan_.push_back(first);
  switch (first) {
    case u'(': return tkLeftParen;
    case u')': return tkRightParen;
    case u'{': return tkLeftBrace;
    case u'}': return tkRightBrace;
    case u'[': return tkLeftBracket;
    case u']': return tkRightBracket;
    case u';': return tkSemicolon;
    case u',': return tkComma;
    case u'.': return tkDot;
    case u':': return tkColon;
    case u'?': return tkQuestion;
    case u'~': return OperatorToken(tkUnaryOp, u'~');
    case u'!':
      if (KeepIf(u'=')) return OperatorToken(tkEqualOp, KeepIf(u'=') ? u'2' : u'!');
      return OperatorToken(tkUnaryOp, u'!');
    case u'%': return KeepIf(u'=') ? OperatorToken(tkAssignOp, u'%') : OperatorToken(tkMulOp, u'%');
    case u'*': return KeepIf(u'=') ? OperatorToken(tkAssignOp, u'*') : OperatorToken(tkMulOp, u'*');
    case u'&':
      if (KeepIf(u'&')) return tkLogicalAnd;
      if (KeepIf(u'=')) return OperatorToken(tkAssignOp, u'&');
      return tkBitAnd;
    case u'|':
      if (KeepIf(u'|')) return tkLogicalOr;
      if (KeepIf(u'=')) return OperatorToken(tkAssignOp, u'|');
      return tkBitOr;
    case u'^': return KeepIf(u'=') ? OperatorToken(tkAssignOp, u'^') : tkBitXor;
    case u'+':
    case u'-':
      if (KeepIf(first)) return OperatorToken(tkIncDec, first);
      if (KeepIf(u'=')) return OperatorToken(tkAssignOp, first);
      return OperatorToken(tkAddOp, first);
    case u'/':
      if (Peek() == u'/') {
        SkipLineComment();
        return tkNone;
      }
      if (Peek() == u'*') {
        Take();
        SkipBlockComment();
        return tkNone;
      }
      return KeepIf(u'=') ? OperatorToken(tkAssignOp, u'/') : OperatorToken(tkMulOp, u'/');
    case u'=':
      if (KeepIf(u'=')) return OperatorToken(tkEqualOp, KeepIf(u'=') ? u'3' : u'=');
      return tkAssign;
    case u'<':
      if (KeepIf(u'=')) return OperatorToken(tkRelOp, u'(');
      if (KeepIf(u'<')) {
        return KeepIf(u'=') ? OperatorToken(tkAssignOp, u'<') : OperatorToken(tkShiftOp, u'<');
      }
      return OperatorToken(tkRelOp, u'<');
    case u'>':
      if (KeepIf(u'=')) return OperatorToken(tkRelOp, u')');
      if (KeepIf(u'>')) {
        if (KeepIf(u'>')) {
          return KeepIf(u'=') ? OperatorToken(tkAssignOp, u'3') : OperatorToken(tkShiftOp, u'3');
        }
        return KeepIf(u'=') ? OperatorToken(tkAssignOp, u'>') : OperatorToken(tkShiftOp, u'>');
      }
      return OperatorToken(tkRelOp, u'>');
    case u'$': {
      // "$1" to "$9" name the match members of a regular expression object;
      // any other "$" is skipped, after a "." together with the next character.
      if (previousToken_ != tkDot || unread_.empty()) return tkNone;
      const char16_t digit = Take();
      if (digit < u'1' || digit > u'9') return tkNone;
      scan_.push_back(digit);
      return tkIdentifier;
    }
    default: return tkNone;  // # \ ` and the at sign
  }
}

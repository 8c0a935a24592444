/*
 * Turns script text into a syntax tree by recursive descent with one token of lookahead. Each
 * parse method starts with the current token at the beginning of its construct and leaves it on
 * the first token after it, so callers can decide the next step from that token alone. SetSource
 * must come before Parse, which runs the program loop over statements and declarations; those call
 * down through the expression levels, from comma to primary. An import either parses a library
 * with a parser of its own or splices its text into the shared lexer. Errors leave as exceptions,
 * and nodes stay owned by the factories until Clear.
 */
#include "engine/ecma_parser.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/application.h"
#include "platform/codepage.h"
#include "support/pathname.h"

namespace {

// Kinds of parse error, each the start of its message.
constexpr std::u16string_view kSyntaxError = u"SyntaxError: ";
constexpr std::u16string_view kInvalidValue = u"Invalid Value: ";
constexpr std::u16string_view kNestingTooDeep = u"Nesting too deep: ";
constexpr const char* kFileNotFound = "file not found: ";
constexpr const char* kCanNotOpen = "can not open: ";
constexpr const char* kImportCycle = "import cycle: ";
constexpr const char* kLibraryExtension = ".jvs";

// The binary operators from the loosest binding level (1) to the tightest;
// every level is left-associative.
struct TBinaryOperator {
  int32_t token;
  char16_t op;  // 0: the token alone is the operator
  int level;
  uint8_t kind;
};

constexpr TBinaryOperator kBinaryOperators[] = {
    {tkLogicalOr, 0, 1, ekLogicalOr},
    {tkLogicalAnd, 0, 2, ekLogicalAnd},
    {tkBitOr, 0, 3, ekBitOr},
    {tkBitXor, 0, 4, ekBitXor},
    {tkBitAnd, 0, 5, ekBitAnd},
    {tkEqualOp, u'=', 6, ekEqual},
    {tkEqualOp, u'!', 6, ekNotEqual},
    {tkEqualOp, u'3', 6, ekStrictEqual},
    {tkEqualOp, u'2', 6, ekStrictNotEqual},
    {tkRelOp, u'<', 7, ekLess},
    {tkRelOp, u'>', 7, ekGreater},
    {tkRelOp, u'(', 7, ekLessEqual},
    {tkRelOp, u')', 7, ekGreaterEqual},
    {tkShiftOp, u'<', 8, ekShl},
    {tkShiftOp, u'>', 8, ekShr},
    {tkShiftOp, u'3', 8, ekUShr},
    {tkAddOp, u'+', 9, ekAdd},
    {tkAddOp, u'-', 9, ekSub},
    {tkMulOp, u'*', 10, ekMul},
    {tkMulOp, u'/', 10, ekDiv},
    {tkMulOp, u'%', 10, ekMod},
    {tkMulOp, u'd', 10, ekIntDiv},
};

// The operator code counts only for entries that carry one, so a token such as tkLogicalOr matches
// whatever TokenOp holds. For tkEqualOp with code 3 the result is the ekStrictEqual entry. Null
// means the token is no binary operator, which ends the loop in ParseBinary.
const TBinaryOperator* FindBinaryOperator(int32_t token, char16_t op) {
  for (const TBinaryOperator& entry : kBinaryOperators) {
    if (entry.token == token && (entry.op == 0 || entry.op == op)) return &entry;
  }
  return nullptr;
}

// Compound assignment operators by their operator code.
struct TAssignOperator {
  char16_t op;
  uint8_t kind;
};

constexpr TAssignOperator kAssignOperators[] = {
    {u'*', ekMulAssign}, {u'/', ekDivAssign}, {u'+', ekAddAssign}, {u'-', ekSubAssign},
    {u'%', ekModAssign}, {u'<', ekShlAssign}, {u'>', ekShrAssign}, {u'3', ekUShrAssign},
    {u'&', ekAndAssign}, {u'^', ekXorAssign}, {u'|', ekOrAssign},
};

// Must list the same tokens that ParseUnary and ParsePrimary accept. A token missing here would
// make ParseStatement and OptionalComma treat a valid expression as absent.
bool CanBeginExpression(int32_t token) {
  switch (token) {
    case tkLeftParen:
    case tkTypeof:
    case tkVoid:
    case tkDelete:
    case tkLeftBrace:
    case tkLeftBracket:
    case tkIdentifier:
    case tkInteger:
    case tkNumber:
    // Let through so that ParsePrimary reaches it and raises the more precise "Invalid Value"
    // error rather than a general syntax error.
    case tkInvalid:
    case tkString:
    case tkTrue:
    case tkFalse:
    case tkNull:
    case tkNaN:
    case tkThis:
    case tkNew:
    case tkSuper:
    case tkIncDec:
    case tkAddOp:
    case tkUnaryOp: return true;
    default: return false;
  }
}

// Returns its argument so that calls can wrap a factory call. The statement must not be null, and
// it keeps the pointer to the file name, not a copy of the name.
TJStatement* AtPlace(TJStatement* statement, TJParser::TPlace place) {
  statement->File = place.file;
  statement->Line = place.line;
  return statement;
}

// Appends to a list held by its two ends. For the first element last is still null when
// LinkStatements is called, and first is set once and then stays the head.
void Link(TJStatement*& first, TJStatement*& last, TJStatement* statement) {
  TJStatementFactory::LinkStatements(last, statement);
  if (!first) first = statement;
  last = statement;
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// A file's identity for cycle detection: its canonical path.
std::string FileId(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence the free below. When the
  // path cannot be resolved, the path as given serves as the identity.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string id(resolved);
  std::free(resolved);
  return id;
}

}  // namespace

// "a\n\nb" becomes "a\r\n\r\nb\r\n": empty lines are kept, and a last line without an end gets
// one. An empty input gives an empty result, which ParseImport tests for.
std::string JoinScriptLines(std::string_view raw) {
  std::string text;
  text.reserve(raw.size() + raw.size() / 8 + 2);
  size_t start = 0;
  while (start < raw.size()) {
    const size_t end = raw.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      text.append(raw.substr(start));
      text += "\r\n";  // the last line has no line end of its own
      break;
    }
    text.append(raw.substr(start, end - start));
    text += "\r\n";
    // CR LF is one line end and is skipped as two characters; a lone CR or LF is skipped as one.
    // The bound check covers a CR that is the last character of the text.
    start = end + ((raw[end] == '\r' && end + 1 < raw.size() && raw[end + 1] == '\n') ? 2 : 1);
  }
  return text;
}

// On failure text keeps its former contents, since it is assigned only after the whole file has
// been read.
bool LoadScriptFile(const std::string& path, std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) return false;
  std::string raw;
  char buffer[65536];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) raw.append(buffer, count);
  // fread returns 0 at the end of the file and on an error alike, so the stream has to be asked
  // which it was, and before fclose ends its life.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return false;
  text = JoinScriptLines(raw);
  return true;
}

// Counts one level of the parser's recursion for as long as it lives.
class TJParser::TNestingGuard {
 public:
  explicit TNestingGuard(TJParser& parser) : parser_(parser) {
    // Raises before counting. A constructor that throws gets no destructor call, so counting first
    // would leave nesting_ one too high. With 999 levels open one more is allowed; with 1000 open
    // this raises.
    if (parser_.nesting_ >= kMaxNesting) parser_.RaiseAt(kNestingTooDeep);
    ++parser_.nesting_;
  }
  ~TNestingGuard() { --parser_.nesting_; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  TJParser& parser_;
};

TJParser::TJParser() : statements_(exprs_), libraryPath_{"", platform::ProgramDirectory()} {}

TJParser::~TJParser() { Clear(); }

void TJParser::SetSource(std::u16string_view text) { lex_.SetSource(text); }

// Resets the state of one parse but not insertedNames_, because statements from an earlier parse
// may still point at those names. If parsing throws, root_ stays null.
bool TJParser::Parse() {
  root_ = nullptr;
  // A library's parser starts from the depth its importer had reached rather than from zero, so
  // both share one limit.
  nesting_ = baseNesting_;
  sawTarget_ = false;
  insertedFiles_.clear();
  if (!lex_.NextToken()) {
    // Nothing but blanks and comments is an empty script; a comment or string
    // left open would have hidden whatever follows it.
    if (lex_.EndedUnclosed()) RaiseSyntaxError();
    return false;
  }
  try {
    root_ = ParseProgram();
  } catch (EJThrow& error) {
    // An error of constant folding, found as the operation's last operand
    // was read.
    const TPlace place = Here();
    error.PlaceOnce(place.file, place.line);
    throw;
  }
  return root_ != nullptr;
}

// Invalidates every node, root and place handed out before. The statements go before the
// sub-parsers and the names, because import statements refer to library trees and places point
// into insertedNames_. The source name, enclosing files and base nesting stay.
void TJParser::Clear() {
  lex_.Reset();
  statements_.Clear();
  exprs_.Clear();
  subParsers_.clear();
  insertedFiles_.clear();
  insertedNames_.clear();
  root_ = nullptr;
}

// ---------------------------------------------------------------------------
// Tokens and errors

void TJParser::RaiseAt(std::u16string_view kind) const {
  const std::string line = std::to_string(lex_.Line());
  std::u16string message(kind);
  message += u"Line( ";
  message.append(line.begin(), line.end());
  message += u" ) Text( ";
  message += lex_.TokenText();
  message += u" )";
  // The last argument is true when no token is left, which tells an error at the end of the text
  // from one at a token.
  throw EJSyntaxError(platform::WideToAnsi(message), HereInFull(), Tok() == tkNone);
}

void TJParser::RaiseSyntaxError() const { RaiseAt(kSyntaxError); }

void TJParser::RaiseImportError(const char* kind, const std::string& fileName) const {
  throw EJSyntaxError(kind + fileName, HereInFull());
}

// Source numbers start at 1 for inserted libraries: source 2 gives insertedNames_[1], and 0 means
// the parser's own text. The returned pointer survives later imports because a deque does not move
// its elements on push_back.
TJParser::TPlace TJParser::Here() const {
  const int32_t source = lex_.Source();
  const std::string* file = source > 0 && static_cast<size_t>(source) <= insertedNames_.size()
                                ? &insertedNames_[static_cast<size_t>(source) - 1]
                                : &sourceName_;
  return TPlace{file, lex_.SourceLine()};
}

TJSourcePlace TJParser::HereInFull() const {
  const TPlace place = Here();
  return TJSourcePlace{*place.file, place.line};
}

void TJParser::Expect(int32_t token) {
  if (Tok() != token) RaiseSyntaxError();
  Advance();
}

std::string TJParser::TokenName() const {
  const std::u16string& text = lex_.TokenText();
  return std::string(text.begin(), text.end());  // names are ASCII
}

// The node is made before Advance, since the lexer's token text belongs to the current token.
TJExpr* TJParser::ExpectName() {
  if (Tok() != tkIdentifier) RaiseSyntaxError();
  TJExpr* name = exprs_.MakeIdentifier(TokenName());
  Advance();
  return name;
}

// Catches height that the recursion count misses. In a + b + c + ... ParseBinary loops instead of
// recursing, yet each operator makes the tree one level higher, and the evaluator would have to
// descend it.
TJExpr* TJParser::Nested(TJExpr* node) {
  if (node->Depth > kMaxNesting) RaiseAt(kNestingTooDeep);
  return node;
}

// ---------------------------------------------------------------------------
// Program and statements

TJStatement* TJParser::ParseProgram() {
  TJStatement* first = nullptr;
  TJStatement* last = nullptr;
  for (;;) {
    // Both calls return null without consuming anything when the token does not suit them, so
    // trying one after the other is possible. When neither takes it, the loop ends and the check
    // below decides whether the text ended properly.
    TJStatement* element = ParseStatement();
    if (!element) element = ParseSourceElement();
    if (!element) break;
    Link(first, last, element);
  }
  // The program uses up the whole text: a token that begins nothing, or a
  // literal or comment left open, would otherwise end it there in silence.
  if (Tok() != tkNone || lex_.EndedUnclosed()) RaiseSyntaxError();
  return first;
}

// The only way to var, class and import, and to functions outside a class. ParseStatement does not
// take these tokens, so inside a block they end the statement list and the check for the closing
// brace raises.
TJStatement* TJParser::ParseSourceElement() {
  const TPlace place = Here();
  TJStatement* element = nullptr;
  switch (Tok()) {
    case tkVar: element = ParseVarStatement(); break;
    case tkFunction: element = ParseFunction(); break;
    case tkClass: element = ParseClass(); break;
    case tkImport: element = ParseImport(); break;
    default: return nullptr;
  }
  return AtPlace(element, place);
}

// Returns null with the token untouched when it cannot begin a statement. ParseBlock relies on
// this to stop at its closing brace, and ParseProgram to go on to declarations.
TJStatement* TJParser::ParseStatement() {
  TNestingGuard guard(*this);
  const TPlace place = Here();
  TJStatement* statement = nullptr;
  switch (Tok()) {
    case tkLeftBrace: statement = ParseBlock(); break;
    case tkSemicolon:
      Advance();
      statement = statements_.NewStatement();
      break;
    case tkIf: statement = ParseIf(); break;
    case tkWhile: statement = ParseWhile(); break;
    case tkFor: statement = ParseFor(); break;
    case tkContinue:
      Advance();
      Expect(tkSemicolon);
      statement = statements_.MakeContinue();
      break;
    case tkBreak:
      Advance();
      Expect(tkSemicolon);
      statement = statements_.MakeBreak();
      break;
    case tkReturn: {
      Advance();
      // Null for a plain "return;", since a semicolon cannot begin an expression.
      TJExpr* value = OptionalComma();
      Expect(tkSemicolon);
      statement = statements_.MakeReturn(value);
      break;
    }
    case tkTry:
      Advance();
      // Try, catch and finally are each parsed as a statement of their own, so they sit one after
      // another in the statement list.
      statement = statements_.MakeTry(RequireStatement());
      break;
    case tkCatch: statement = ParseCatch(); break;
    case tkFinally:
      Advance();
      statement = statements_.MakeFinally(RequireStatement());
      break;
    case tkThrow: {
      Advance();
      TJExpr* value = OptionalComma();
      Expect(tkSemicolon);
      statement = statements_.MakeThrow(value);
      break;
    }
    case tkWith: statement = ParseWith(); break;
    case tkDo: statement = ParseDoWhile(); break;
    default: {
      // A left brace never gets this far, because the case above takes it as a block; an object
      // literal therefore cannot open a statement.
      if (!CanBeginExpression(Tok())) return nullptr;
      TJExpr* expr = ParseComma();
      Expect(tkSemicolon);
      statement = statements_.MakeExprStatement(expr);
      break;
    }
  }
  return AtPlace(statement, place);
}

// For places where a body is mandatory. Declarations are no statements, so "if (a) var b;" raises
// here.
TJStatement* TJParser::RequireStatement() {
  TJStatement* statement = ParseStatement();
  if (!statement) RaiseSyntaxError();
  return statement;
}

// The caller must have checked that the current token is the opening brace, as it is skipped
// unseen. If wanted, closing gets the place of the right brace, taken before that token is
// consumed.
TJStatement* TJParser::ParseBlock(TPlace* closing) {
  Advance();  // {
  TJStatement* first = nullptr;
  TJStatement* last = nullptr;
  while (TJStatement* statement = ParseStatement()) Link(first, last, statement);
  if (closing) *closing = Here();
  Expect(tkRightBrace);
  // The factory is handed the tail of the list, not its head; it is null for an empty block.
  return statements_.MakeBlock(last);
}

TJStatement* TJParser::ParseIf() {
  Advance();
  Expect(tkLeftParen);
  TJExpr* condition = ParseComma();
  Expect(tkRightParen);
  TJStatement* then = RequireStatement();
  TJStatement* otherwise = nullptr;
  // In "if (a) if (b) x; else y;" the inner call sees the else first, so it belongs to the nearest
  // if.
  if (Tok() == tkElse) {
    Advance();
    otherwise = RequireStatement();
  }
  return statements_.MakeIf(condition, then, otherwise);
}

TJStatement* TJParser::ParseWhile() {
  Advance();
  Expect(tkLeftParen);
  TJExpr* condition = ParseComma();
  Expect(tkRightParen);
  return statements_.MakeWhile(condition, RequireStatement());
}

TJStatement* TJParser::ParseFor() {
  const TPlace place = Here();
  Advance();
  Expect(tkLeftParen);
  // Serves both loop forms: tkIn is no binary operator, so in "for (k in o)" the expression stops
  // after k and the next token decides which form it is.
  TJExpr* init = OptionalComma();
  if (init && Tok() == tkIn) {
    Advance();
    // A postfix expression only, so an object computed with an operator has to stand in
    // parentheses.
    TJExpr* object = ParsePostfix();
    Expect(tkRightParen);
    TJStatement* loop = statements_.MakeForIn(init, object, RequireStatement());
    // The caller stamps just the loop statement it gets back; the statements the factory hangs on
    // Extra need their place set here.
    AtPlace(loop->Extra, place);
    return loop;
  }
  Expect(tkSemicolon);
  TJExpr* condition = OptionalComma();
  Expect(tkSemicolon);
  TJExpr* increment = OptionalComma();
  Expect(tkRightParen);
  // The body is parsed while the arguments are evaluated. Condition and increment are already in
  // locals, so the unspecified order of argument evaluation cannot disturb the order of tokens.
  TJStatement* loop = statements_.MakeFor(init, condition, RequireStatement(), increment);
  AtPlace(loop->Extra, place);
  AtPlace(loop->Extra->Next, place);
  return loop;
}

TJStatement* TJParser::ParseCatch() {
  Advance();
  TJExpr* variable = nullptr;
  // Accepts "catch", "catch ()" and "catch (e)"; the first two leave the variable null.
  if (Tok() == tkLeftParen) {
    Advance();
    if (Tok() == tkIdentifier) variable = ExpectName();
    Expect(tkRightParen);
  }
  return statements_.MakeCatch(variable, RequireStatement());
}

TJStatement* TJParser::ParseWith() {
  Advance();
  Expect(tkLeftParen);
  TJExpr* object = ParseComma();
  Expect(tkRightParen);
  return statements_.MakeWith(object, RequireStatement());
}

TJStatement* TJParser::ParseDoWhile() {
  Advance();
  TJStatement* body = RequireStatement();
  Expect(tkWhile);
  Expect(tkLeftParen);
  TJExpr* condition = ParseComma();
  Expect(tkRightParen);
  Expect(tkSemicolon);
  return statements_.MakeDoWhile(condition, body);
}

// ---------------------------------------------------------------------------
// Source elements

TJStatement* TJParser::ParseVarStatement() {
  Advance();
  TJStatement* first = nullptr;
  TJStatement* last = nullptr;
  for (;;) {
    Link(first, last, ParseDeclarator());
    if (Tok() != tkComma) break;
    Advance();
  }
  Expect(tkSemicolon);
  return statements_.MakeVarStatement(first);
}

TJStatement* TJParser::ParseDeclarator() {
  const TPlace place = Here();
  TJExpr* name = ExpectName();
  TJExpr* initialiser = nullptr;
  if (Tok() == tkAssign) {
    Advance();
    // Parsed below the comma level, so that in "var a = 1, b" the comma starts the next declarator
    // instead of joining the initialiser.
    initialiser = ParseAssignment();
  }
  return AtPlace(statements_.MakeVarDecl(name, initialiser), place);
}

TJStatement* TJParser::ParseFunction() {
  const TPlace place = Here();
  Advance();
  TJExpr* name = ExpectName();
  Expect(tkLeftParen);
  TJStatement* lastParam = nullptr;
  if (Tok() != tkRightParen) {
    for (;;) {
      // The chain is held by its last element, and every parameter takes the place of the function
      // keyword rather than its own.
      lastParam = AtPlace(statements_.MakeParam(lastParam, ExpectName()), place);
      if (Tok() != tkComma) break;
      Advance();
    }
  }
  Expect(tkRightParen);
  // A function without parameters gets a single nameless one, so MakeFunction is never given a
  // null list.
  if (!lastParam) lastParam = AtPlace(statements_.MakeParam(nullptr, nullptr), place);
  // ParseBlock skips its first token without looking at it, so the brace must be checked here.
  if (Tok() != tkLeftBrace) RaiseSyntaxError();
  TPlace closing = place;
  TJStatement* body = AtPlace(ParseBlock(&closing), place);
  TJStatement* function = statements_.MakeFunction(name, lastParam, body);
  AtPlace(TJStatementFactory::LastOf(body), closing);  // the implicit return
  return function;
}

TJStatement* TJParser::ParseClass() {
  Advance();
  TJExpr* name = ExpectName();
  TJExpr* base = nullptr;
  // A base class may be written "class A (B)" or "class A extends B"; empty parentheses mean no
  // base.
  if (Tok() == tkLeftParen) {
    Advance();
    if (Tok() == tkIdentifier) base = ExpectName();
    Expect(tkRightParen);
  } else if (Tok() == tkExtends) {
    Advance();
    base = ExpectName();
  }
  if (Tok() != tkLeftBrace) RaiseSyntaxError();
  Advance();
  TJStatement* first = nullptr;
  TJStatement* last = nullptr;
  // At the end of the text Tok() is tkNone, which matches no member and raises, so an unclosed
  // class cannot loop forever.
  while (Tok() != tkRightBrace) {
    const TPlace place = Here();
    TJStatement* member = nullptr;
    if (Tok() == tkFunction) {
      member = ParseFunction();
    } else if (Tok() == tkIdentifier) {
      member = ParseDeclarator();
      Expect(tkSemicolon);
    } else {
      RaiseSyntaxError();
    }
    Link(first, last, AtPlace(member, place));
  }
  Advance();
  return statements_.MakeClass(name, base, first);
}

// A parser with enclosing files was itself created for a library; otherwise a source number above
// 0 shows that the token comes from spliced text.
bool TJParser::InLibraryText() const { return !enclosingFiles_.empty() || lex_.Source() > 0; }

std::string TJParser::FindLibraryFile(const std::string& fileName) const {
  // A library's own imports look beside it first, so that libraries kept
  // together find one another from wherever the script is run.
  if (InLibraryText()) {
    const std::string path = ExtractFilePath(*Here().file) + fileName;
    if (IsFile(path)) return path;
  }
  for (const std::string& entry : libraryPath_) {
    std::string path = entry;
    // An empty entry stays empty, giving a name relative to the current directory, while "/lib"
    // becomes "/lib/" before the file name is added.
    if (!path.empty() && path.back() != '/') path += '/';
    path += fileName;
    if (IsFile(path)) return path;
  }
  RaiseImportError(kFileNotFound, fileName);
}

bool TJParser::IsBeingRead(const std::string& fileId) {
  // Spliced texts nest, so the finished ones are at the end of the list. If a spliced in b and b
  // has been read to its end, one insert is pending and {a, b} shrinks to {a}, so b may be
  // imported again. The minimum keeps resize from padding the list with empty names.
  insertedFiles_.resize(std::min(insertedFiles_.size(), lex_.PendingInserts()));
  return std::find(enclosingFiles_.begin(), enclosingFiles_.end(), fileId) != enclosingFiles_.end() ||
         std::find(insertedFiles_.begin(), insertedFiles_.end(), fileId) != insertedFiles_.end();
}

void TJParser::RaiseIfBeingRead(const std::string& fileId, const std::string& fileName) {
  if (IsBeingRead(fileId)) RaiseImportError(kImportCycle, fileName);
}

TJStatement* TJParser::ParseImport() {
  Advance();
  if (Tok() != tkIdentifier) RaiseSyntaxError();
  const std::string moduleName = TokenName();
  const std::string fileName = moduleName + kLibraryExtension;
  // The file is looked up and loaded while the module name is still the current token, because the
  // lookup beside the library and the place of an error both come from that token.
  const std::string path = FindLibraryFile(fileName);
  std::string text;
  if (!LoadScriptFile(path, text)) RaiseImportError(kCanNotOpen, fileName);
  const std::string fileId = FileId(path);
  Advance();

  if (Tok() == tkSemicolon) {
    // import name; parses the library on its own into a sub-tree. Its parser
    // goes on counting this parser's nesting, so a long chain of libraries
    // importing one another is bounded like any other nesting.
    TNestingGuard guard(*this);
    // Has to run before insertedFiles_ is copied below, since it also drops the files already
    // finished. It runs before Advance too, because the token after the semicolon may lie beyond
    // the spliced text that holds this import.
    RaiseIfBeingRead(fileId, fileName);
    Advance();
    auto library = std::make_unique<TJParser>();
    library->enclosingFiles_ = enclosingFiles_;
    library->enclosingFiles_.insert(library->enclosingFiles_.end(), insertedFiles_.begin(),
                                    insertedFiles_.end());
    library->enclosingFiles_.push_back(fileId);
    // Already includes the level counted by the guard above.
    library->baseNesting_ = nesting_;
    library->libraryPath_ = libraryPath_;
    library->SetSourceName(path);
    library->SetSource(platform::AnsiToWide(text));
    // Handed over before parsing, so this parser owns the library even if Parse throws. The import
    // node refers to a tree owned by the sub-parser, which must live as long as that node. A
    // library without any token has a null root.
    subParsers_.push_back(std::move(library));
    subParsers_.back()->Parse();
    return statements_.MakeImport(exprs_.MakeIdentifier(moduleName), subParsers_.back()->Root());
  }

  // import name.*; reads the library's text as if it were written in place.
  if (Tok() != tkDot) RaiseSyntaxError();
  Advance();
  if (!TokIsOp(tkMulOp, u'*')) RaiseSyntaxError();
  Advance();
  // The semicolon is checked but deliberately not consumed: the new text must be inserted before
  // the next token is read, so that the Advance at the end yields the library's first token.
  if (Tok() != tkSemicolon) RaiseSyntaxError();
  RaiseIfBeingRead(fileId, fileName);
  // An empty statement stands for the import itself, as the caller needs a statement to stamp; the
  // library's contents then follow as elements of this program.
  TJStatement* placeholder = statements_.NewStatement();
  if (!text.empty()) {
    // The name goes in first, so that its 1-based position is the source number passed to the
    // lexer: the first library gets 1, as Here expects.
    insertedNames_.push_back(path);
    lex_.InsertSource(platform::AnsiToWide(text), static_cast<int32_t>(insertedNames_.size()));
    insertedFiles_.push_back(fileId);
  }
  Advance();
  return placeholder;
}

// ---------------------------------------------------------------------------
// Expressions

TJExpr* TJParser::OptionalComma() { return CanBeginExpression(Tok()) ? ParseComma() : nullptr; }

TJExpr* TJParser::ParseComma() {
  TJExpr* expr = ParseAssignment();
  while (Tok() == tkComma) {
    Advance();
    TJExpr* next = ParseAssignment();
    expr = Nested(exprs_.MakeBinary(ekComma, expr, next));
  }
  return expr;
}

// Assignment is right-associative: in "a = b = 3" the value is parsed by a recursive call, giving
// a = (b = 3). In "(a) = 1" the inner level restores the flag to false on leaving, so the equals
// sign is not taken.
TJExpr* TJParser::ParseAssignment() {
  TNestingGuard guard(*this);
  // Targets count only at this level: a name inside parentheses, brackets or
  // arguments was parsed by an assignment level of its own.
  const bool outerSawTarget = sawTarget_;
  sawTarget_ = false;
  TJExpr* expr = ParseConditional();
  uint8_t kind = 0;
  if (Tok() == tkAssign) {
    kind = ekAssign;
  } else if (Tok() == tkAssignOp) {
    for (const TAssignOperator& entry : kAssignOperators) {
      if (entry.op == lex_.TokenOp()) kind = entry.kind;
    }
  }
  // Without a target the operator stays the current token, for a caller to reject.
  if (kind != 0 && sawTarget_) {
    Advance();
    TJExpr* value = ParseAssignment();
    expr = Nested(exprs_.MakeBinary(kind, expr, value));
  }
  sawTarget_ = outerSawTarget;
  return expr;
}

TJExpr* TJParser::ParseConditional() {
  TJExpr* condition = ParseBinary(1);
  if (Tok() != tkQuestion) return condition;
  // Created once a question mark is seen, so plain expressions cost no extra level. It covers the
  // recursion below, which makes a ? b : c ? d : e group as a ? b : (c ? d : e).
  TNestingGuard guard(*this);
  Advance();
  TJExpr* then = ParseComma();
  Expect(tkColon);
  TJExpr* otherwise = ParseConditional();
  return Nested(exprs_.MakeTernary(ekConditional, condition, then, otherwise));
}

// Precedence climbing: takes operators of at least the given level. In 1 + 2 * 3 the plus (9)
// parses its right side at level 10, which takes 2 * 3. In a - b - c the right side stops before
// the second minus, so the loop builds (a - b) - c. The level rises with each recursion, so it
// needs no nesting guard.
TJExpr* TJParser::ParseBinary(int level) {
  TJExpr* left = ParseUnary();
  for (;;) {
    const TBinaryOperator* op = FindBinaryOperator(Tok(), lex_.TokenOp());
    if (!op || op->level < level) return left;
    Advance();
    TJExpr* right = ParseBinary(op->level + 1);
    left = Nested(exprs_.MakeBinary(op->kind, left, right));
  }
}

TJExpr* TJParser::ParseUnary() {
  uint8_t kind = 0;
  const char16_t op = lex_.TokenOp();
  switch (Tok()) {
    case tkIncDec: kind = op == u'+' ? ekPreInc : ekPreDec; break;
    case tkAddOp: kind = op == u'+' ? ekPlus : ekMinus; break;
    case tkUnaryOp: kind = op == u'!' ? ekNot : ekBitNot; break;
    default: return ParsePostfix();
  }
  TNestingGuard guard(*this);
  Advance();
  TJExpr* operand = ParseUnary();
  return Nested(exprs_.MakeUnary(kind, operand));
}

// Suffixes wrap what came before, so a.b(c)[0] becomes ((a.b)(c))[0]. An index or member makes the
// result assignable by setting sawTarget_; a call or a postfix step does not set it.
TJExpr* TJParser::ParsePostfix() {
  TJExpr* expr = ParsePrimary();
  for (;;) {
    switch (Tok()) {
      case tkLeftBracket: {
        Advance();
        TJExpr* index = ParseExprList();
        Expect(tkRightBracket);
        expr = Nested(exprs_.MakeBinary(ekIndex, expr, index));
        sawTarget_ = true;
        break;
      }
      case tkLeftParen: {
        TJExpr* arguments = ParseOptionalArguments();
        expr = Nested(exprs_.MakeBinary(ekCall, expr, arguments));
        break;
      }
      case tkDot: {
        Advance();
        TJExpr* member = ExpectName();
        expr = Nested(exprs_.MakeBinary(ekMember, expr, member));
        sawTarget_ = true;
        break;
      }
      case tkIncDec: {
        // Read before Advance, which replaces the operator code with that of the next token.
        const uint8_t kind = lex_.TokenOp() == u'+' ? ekPostInc : ekPostDec;
        Advance();
        expr = Nested(exprs_.MakeUnary(kind, expr));
        break;
      }
      default: return expr;
    }
  }
}

TJExpr* TJParser::ParseExprList() {
  // The list grows leftwards: each link holds the items before it and one item of its own. Items
  // are parsed below the comma level, so commas separate them.
  TJExpr* list = exprs_.MakeListLink(nullptr, ParseAssignment());
  while (Tok() == tkComma) {
    Advance();
    TJExpr* item = ParseAssignment();
    list = Nested(exprs_.MakeListLink(list, item));
  }
  return list;
}

TJExpr* TJParser::ParseOptionalArguments() {
  Advance();  // (
  TJExpr* arguments = Tok() == tkRightParen ? nullptr : ParseExprList();
  Expect(tkRightParen);
  return arguments;
}

// The operand of typeof and void: "typeof (x) == t" compares the type name,
// while "typeof x == t" is the type of the comparison.
TJExpr* TJParser::ParseParenthesisedOperand() {
  // Without parentheses the operand reaches as far as a comma expression can, so both names in
  // "typeof a, b" belong to it.
  if (Tok() != tkLeftParen) return ParseComma();
  Advance();
  TJExpr* operand = ParseComma();
  Expect(tkRightParen);
  return operand;
}

// Cases that return have consumed all their tokens; literals break instead and share the Advance
// at the end, which must come after their value was read from the lexer.
TJExpr* TJParser::ParsePrimary() {
  TJExpr* expr = nullptr;
  switch (Tok()) {
    case tkLeftParen: {
      Advance();
      TJExpr* inner = ParseComma();  // a parenthesised expression has no node of its own
      Expect(tkRightParen);
      return inner;
    }
    case tkTypeof:
      Advance();
      return Nested(exprs_.MakeUnary(ekTypeof, ParseParenthesisedOperand()));
    case tkVoid:
      Advance();
      return Nested(exprs_.MakeUnary(ekVoid, ParseParenthesisedOperand()));
    case tkDelete:
      Advance();
      return Nested(exprs_.MakeUnary(ekDelete, ParseComma()));
    case tkLeftBrace: return ParseObjectLiteral();
    case tkLeftBracket: {
      Advance();
      TJExpr* items = Tok() == tkRightBracket ? nullptr : ParseExprList();
      Expect(tkRightBracket);
      return Nested(exprs_.MakeUnary(ekArrayLiteral, items));
    }
    case tkIdentifier:
      sawTarget_ = true;
      return ExpectName();
    case tkNew: return ParseNew();
    case tkSuper: return ParseSuper();
    case tkInvalid: RaiseAt(kInvalidValue);
    case tkInteger: expr = exprs_.MakeInteger(lex_.TokenInteger()); break;
    case tkNumber: expr = exprs_.MakeDouble(lex_.TokenNumber()); break;
    case tkString: expr = exprs_.MakeString(platform::WideToAnsi(lex_.TokenText())); break;
    case tkTrue: expr = exprs_.MakeBool(true); break;
    case tkFalse: expr = exprs_.MakeBool(false); break;
    case tkNull: expr = exprs_.MakeNull(); break;
    case tkNaN: expr = exprs_.MakeNaN(); break;
    case tkThis: expr = exprs_.MakeThis(); break;
    default: RaiseSyntaxError();
  }
  Advance();
  return expr;
}

// In "{a: 1, b}" the entry b has a null value. Names must be identifiers, and a comma must be
// followed by another entry.
TJExpr* TJParser::ParseObjectLiteral() {
  Advance();  // {
  TJExpr* entries = nullptr;
  if (Tok() != tkRightBrace) {
    for (;;) {
      TJExpr* name = ExpectName();
      TJExpr* value = nullptr;
      if (Tok() == tkColon) {
        Advance();
        value = ParseAssignment();
      }
      entries = Nested(exprs_.MakeListLink(entries, exprs_.MakeProperty(name, value)));
      if (Tok() != tkComma) break;
      Advance();
    }
  }
  Expect(tkRightBrace);
  return Nested(exprs_.MakeUnary(ekObjectLiteral, entries));
}

// In "new a.B(1)" a becomes the space and B the class. A single dot is taken, so "new a.b.C"
// creates a.b, and ParsePostfix then reads C from the result. "new B" and "new B()" both have null
// arguments.
TJExpr* TJParser::ParseNew() {
  Advance();
  TJExpr* className = ExpectName();
  TJExpr* space = nullptr;
  if (Tok() == tkDot) {
    Advance();
    space = className;
    className = ExpectName();
  }
  TJExpr* arguments = Tok() == tkLeftParen ? ParseOptionalArguments() : nullptr;
  sawTarget_ = true;
  if (space) return Nested(exprs_.MakeTernary(ekNew, className, arguments, space));
  return Nested(exprs_.MakeBinary(ekNew, className, arguments));
}

TJExpr* TJParser::ParseSuper() {
  Advance();
  if (Tok() != tkDot) return exprs_.MakeThis();  // a bare super is this
  Advance();
  TJExpr* member = ExpectName();
  sawTarget_ = true;
  return exprs_.MakeSuperMember(member);
}

// The parser: script text to syntax tree, by recursive descent over the
// tokens of its lexer, with the library imports.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ecma_expr.h"
#include "engine/ecma_lex.h"
#include "engine/ecma_stmt.h"

class TJParser {
 public:
  // Where a statement begins: the name of the file it was read from (owned
  // by the parser) and the line there.
  struct TPlace {
    const std::string* file;
    int32_t line;
  };

  // The deepest nesting of statements and expressions that a script may have:
  // the parser descends recursively, and the evaluator walks the tree it
  // builds recursively too, so this bounds the native stack both of them use.
  // It counts the parser's own nesting (parentheses, blocks, operands of
  // prefix operators, imports) and the height of every expression tree (long
  // chains such as a + b + c ... as well); the length of a statement list or
  // of an argument or element list does not count.
  static constexpr int32_t kMaxNesting = 1000;

  // The library path starts with "" (the current directory) and the
  // directory of the program file.
  TJParser();
  TJParser(const TJParser&) = delete;
  TJParser& operator=(const TJParser&) = delete;
  ~TJParser();

  void SetSource(std::u16string_view text);
  // The file name the text was read from, which statements and errors name
  // as their place (empty for a text without one).
  void SetSourceName(std::string name) { sourceName_ = std::move(name); }
  const std::string& SourceName() const { return sourceName_; }
  // Parses the whole text given to SetSource. False when it holds no token
  // (only blanks and comments). Raises EJSyntaxError for a syntax error,
  // including a token where no element can begin and a string or comment
  // the text leaves open, and EJThrow for an error of constant folding.
  bool Parse();
  // Frees every node and every imported library, and resets the lexer; the
  // library path and the lexer's debug hook stay.
  void Clear();

  TJStatement* Root() const { return root_; }
  std::vector<std::string>& LibraryPath() { return libraryPath_; }
  const std::vector<std::string>& LibraryPath() const { return libraryPath_; }
  TJLex& Lex() { return lex_; }
  TJExprFactory& ExprFactory() { return exprs_; }
  TJStatementFactory& StatementFactory() { return statements_; }

 private:
  class TNestingGuard;

  int32_t Tok() const { return lex_.Eof() ? static_cast<int32_t>(tkNone) : lex_.Token(); }
  bool TokIsOp(int32_t token, char16_t op) const { return Tok() == token && lex_.TokenOp() == op; }
  void Advance() { lex_.NextToken(); }
  void Expect(int32_t token);
  std::string TokenName() const;
  TJExpr* ExpectName();
  TJExpr* Nested(TJExpr* node);
  [[noreturn]] void RaiseAt(std::u16string_view kind) const;
  [[noreturn]] void RaiseSyntaxError() const;
  [[noreturn]] void RaiseImportError(const char* kind, const std::string& fileName) const;
  // The place of the current token.
  TPlace Here() const;
  TJSourcePlace HereInFull() const;

  TJStatement* ParseProgram();
  TJStatement* ParseSourceElement();
  TJStatement* ParseStatement();
  TJStatement* RequireStatement();
  TJStatement* ParseBlock(TPlace* closing = nullptr);
  TJStatement* ParseIf();
  TJStatement* ParseWhile();
  TJStatement* ParseFor();
  TJStatement* ParseCatch();
  TJStatement* ParseWith();
  TJStatement* ParseDoWhile();
  TJStatement* ParseVarStatement();
  TJStatement* ParseDeclarator();
  TJStatement* ParseFunction();
  TJStatement* ParseClass();
  TJStatement* ParseImport();

  TJExpr* OptionalComma();
  TJExpr* ParseComma();
  TJExpr* ParseAssignment();
  TJExpr* ParseConditional();
  TJExpr* ParseBinary(int level);
  TJExpr* ParseUnary();
  TJExpr* ParsePostfix();
  TJExpr* ParsePrimary();
  TJExpr* ParseExprList();
  TJExpr* ParseOptionalArguments();
  TJExpr* ParseParenthesisedOperand();
  TJExpr* ParseObjectLiteral();
  TJExpr* ParseNew();
  TJExpr* ParseSuper();

  // Whether the current token was read from a library file rather than
  // from the text this parser was given.
  bool InLibraryText() const;
  // Beside the importing library first, then along the library path, which
  // a library's parser takes over from the parser that imports it.
  std::string FindLibraryFile(const std::string& fileName) const;
  bool IsBeingRead(const std::string& fileId);
  void RaiseIfBeingRead(const std::string& fileId, const std::string& fileName);

  // Declared in this order: the statement factory refers to the expression factory.
  TJExprFactory exprs_;
  TJStatementFactory statements_;
  TJLex lex_;
  TJStatement* root_ = nullptr;
  std::string sourceName_;
  // The paths of the libraries whose text was inserted, in order: the
  // lexer's source n is the n-th of them (the statements point at them).
  std::deque<std::string> insertedNames_;
  std::vector<std::string> libraryPath_;
  std::vector<std::unique_ptr<TJParser>> subParsers_;

  // Import cycles: the files whose parsing encloses this parser's (for a
  // library's parser, its own file last), and the files whose text has been
  // inserted into the lexer and is still being read.
  std::vector<std::string> enclosingFiles_;
  std::vector<std::string> insertedFiles_;

  int32_t baseNesting_ = 0;  // the importing parser's nesting, for a library's parser
  int32_t nesting_ = 0;
  // Whether the expression being parsed at the current assignment level holds
  // a name, member, index, new expression or super member of its own, which
  // is what allows an assignment operator to follow it.
  bool sawTarget_ = false;
};

// Splits a text into lines (ended by CR LF, LF or CR) and joins them with
// CR LF after every line, as script files are read.
std::string JoinScriptLines(std::string_view raw);

// Reads a script file and joins its lines as JoinScriptLines does. False when
// the file cannot be read.
bool LoadScriptFile(const std::string& path, std::string& text);

// The regular-expression matcher behind RegExp, the regular-expression methods
// of String and the fixed patterns of the network library and the date reader.
//
// Patterns have Perl syntax. The settings are fixed except for case: "."
// matches every byte including line breaks, quantifiers are greedy, "^" and
// "$" anchor at the start and the very end of the whole input (a final line
// break does not count as the end), and white space in a pattern is literal.
// A pattern may switch settings itself with the usual inline options, such as
// (?m) or (?i).
//
// Texts are byte strings in the active code page (UTF-8 or CP932) and are
// matched byte by byte, so text in either code page, even with bytes invalid
// in it, is matched without complaint. Positions and lengths count bytes, as
// everywhere else in the system; "." is one byte; letter case is folded for
// A-Z and a-z only, the letters the system's own case conversion changes.
//
// Positions are 1-based: MatchPos(0) == 1 for a match at the first byte.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Every failure of the matcher. The text begins with "TRegExpr(comp): " for a
// pattern that does not compile and "TRegExpr(exec): " for a failure while
// matching (among them a hostile pattern that exceeds the backtracking limit).
class ERegExpr : public std::runtime_error {
 public:
  explicit ERegExpr(const std::string& message) : std::runtime_error(message) {}
};

class TRegExpr {
 public:
  // Group numbers 1 to 14 are reported; a pattern with more capturing groups
  // does not compile.
  static constexpr int kMaxSubExprs = 14;

  TRegExpr();
  explicit TRegExpr(std::string expression);
  ~TRegExpr();
  TRegExpr(TRegExpr&&) noexcept;
  TRegExpr& operator=(TRegExpr&&) noexcept;
  TRegExpr(const TRegExpr&) = delete;
  TRegExpr& operator=(const TRegExpr&) = delete;

  // Changing the expression or the modifier forgets the compiled pattern; it
  // is compiled again on the next match, and reused for every match after it.
  const std::string& Expression() const { return expression_; }
  void SetExpression(std::string expression);
  // Case-insensitive matching; off unless asked for.
  bool ModifierI() const { return modifierI_; }
  void SetModifierI(bool on);

  // Compiles now instead of at the next match. Throws ERegExpr (comp).
  void Compile();

  // Keeps a copy of input as InputString and looks for the first match in it.
  bool Exec(std::string input);
  // Exec on a text that the caller keeps, unchanged, for as long as the
  // result is read and matching continues in it: no copy is made.
  bool ExecKept(std::string_view input);
  // Looks for the first match in InputString from the 1-based offset on (1 to
  // its length + 1; a larger offset finds nothing, one below 1 is an error).
  // The text before the offset still counts for look-behind, and "^" still
  // means the start of the whole input.
  bool ExecPos(int offset = 1);
  // Looks for the next match after the last one found; after an empty match
  // it starts one byte further on, so repeated calls always end. An error
  // when the last Exec, ExecPos or ExecNext found nothing.
  bool ExecNext();
  // ExecKept (input stays the caller's), then every further match as
  // ExecNext would find them, calling visit() for each match while it is the
  // result. The search that finds nothing more leaves the result that of the
  // last match, and so does a failure (ERegExpr) after the first match.
  // Whether anything matched.
  template <typename F>
  bool ExecAll(std::string_view input, F&& visit) {
    if (!ExecKept(input)) return false;
    do {
      visit();
    } while (AdvanceToNext());
    return true;
  }

  // The result of the last Exec, ExecPos or ExecNext. n is 0 for the whole
  // match or a group number; a group that took no part, a number outside 0 to
  // 14, or a failed match gives position and length -1 and the empty text.
  std::string_view InputString() const { return Input(); }
  int MatchPos(int n) const;
  int MatchLen(int n) const;
  std::string Match(int n) const;
  // The number of the highest group that took part in the last match (0 when
  // none did); -1 when the last match failed or none was tried.
  int SubExprMatchCount() const { return subExprMatchCount_; }

  // input with every match replaced by replacement, inserted literally ("$1"
  // is just two bytes).
  std::string Replace(std::string_view input, std::string_view replacement);
  // The pieces of input between matches, in order: from the start to the
  // first match, between consecutive matches, and from the last match to the
  // end; empty pieces included. Without a match, input itself.
  std::vector<std::string> Split(std::string_view input);
  // The same pieces handed one by one to piece(std::string_view), each a view
  // of input: a caller that keeps them its own way holds no list of copies.
  template <typename F>
  void SplitEach(std::string_view input, F&& piece) {
    TOffsets match;
    size_t from = 0;
    for (size_t start = 0; Find(input, start, match) > 0; start = NextStart(match)) {
      piece(input.substr(from, match[0] - from));
      from = match[1];
    }
    piece(input.substr(from));
  }
  // Replace, Split and Exec walk the matches alike (an empty match is followed
  // by a search one byte further on). Replace and Split do not change the
  // result of the last Exec.

 private:
  struct TCompiled;
  // A match of group 0 and the groups as 0-based offsets; kUnset for a group
  // that took no part.
  using TOffsets = std::array<size_t, 2 * (kMaxSubExprs + 1)>;
  static constexpr size_t kUnset = static_cast<size_t>(-1);

  TCompiled& Compiled();
  // Looks for the first match in subject at or after the 0-based start and
  // fills offsets; returns one more than the highest group that took part,
  // or 0 when nothing matches.
  int Find(std::string_view subject, size_t start, TOffsets& offsets);
  bool ExecFrom(size_t start);
  // Makes the match after the result the result; false, leaving the result
  // as it is, when there is none.
  bool AdvanceToNext();
  // The 0-based offset where the search after the match in offsets resumes.
  static size_t NextStart(const TOffsets& offsets);

  std::string expression_;
  bool modifierI_ = false;
  std::unique_ptr<TCompiled> compiled_;  // null until compiled, and after a change

  std::string_view Input() const { return ownsInput_ ? std::string_view(ownedInput_) : keptInput_; }
  std::string ownedInput_;      // the copy that Exec makes
  std::string_view keptInput_;  // the caller's text of ExecKept
  bool ownsInput_ = true;
  TOffsets offsets_{};
  int subExprMatchCount_ = -1;
};

// Test helper: expression trees written as compact text, so that tests can
// state the shape the parser built in one line.
//
//   constant        7, 3.5, "a1", true, null, NaN
//   identifier      x
//   list            [a b c]   (items first to last)
//   other nodes     (op child ...), e.g. (+ a (* b c)), (call f [1 2])
#pragma once

#include <string>
#include <vector>

#include "engine/ecma_expr.h"
#include "engine/ecma_parser.h"
#include "platform/codepage.h"

namespace syntax_text {

inline const char* KindSymbol(uint8_t kind) {
  static const char* const kSymbols[] = {
      "empty", ",",   "+",      "-",      "/",       "*",      "%",      "div",   "=",    "*=",
      "/=",    "+=",  "-=",     "%=",     "<<=",     ">>=",    ">>>=",   "&=",    "^=",   "|=",
      "const", "id",  "plus",   "neg",    "this",    ".",      "index",  "prop",  "super.", "new",
      "obj",   "arr", "call",   "link",   "++pre",   "--pre",  "post++", "post--", "delete", "void",
      "typeof", "!",  "||",     "&&",     "<<",      ">>",     ">>>",    "<",     ">",    "<=",
      ">=",    "==",  "!=",     "===",    "!==",     "&",      "^",      "|",     "~",    "?:",
  };
  return kind < sizeof kSymbols / sizeof kSymbols[0] ? kSymbols[kind] : "?";
}

inline std::string Text(const TJExpr* node);

inline std::string ListText(const TJExpr* last) {
  std::vector<const TJExpr*> items;
  for (const TJExpr* link = last; link; link = link->First) items.insert(items.begin(), link->Second);
  std::string text = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ' ';
    text += Text(items[i]);
  }
  return text + "]";
}

inline std::string Text(const TJExpr* node) {
  if (!node) return "none";
  switch (node->Kind) {
    case ekConstant:
      return node->Value->IsString() ? "\"" + node->Value->AsString() + "\"" : node->Value->AsString();
    case ekIdentifier: return node->Name;
    case ekThis: return "this";
    case ekListLink: return ListText(node);
    default: break;
  }
  std::string text = "(";
  text += KindSymbol(node->Kind);
  // Children up to the last present one; a missing one before it is "none".
  const TJExpr* children[] = {node->First, node->Second, node->Third};
  int count = 3;
  while (count > 0 && !children[count - 1]) --count;
  for (int i = 0; i < count; ++i) text += " " + Text(children[i]);
  return text + ")";
}

// Compiles a source (in the active code page) with a cleared parser; the root
// statement, or null when the source holds no statement.
inline TJStatement* Compile(TJParser& parser, std::string_view source) {
  parser.Clear();
  parser.SetSource(platform::AnsiToWide(source));
  parser.Parse();
  return parser.Root();
}

}  // namespace syntax_text

// The engine's exceptions. Every script-visible error is an EJThrow; control
// flow (abort, exit and the syntax errors of the compiler) travels as the
// other descendants of EJException.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "engine/ecma_error_classes.h"
#include "engine/ecma_value.h"

// Where something of a script is: the file it was read from (empty for a
// text compiled without a name) and the line there; unknown while Line is 0.
struct TJSourcePlace {
  std::string File;
  int32_t Line = 0;
  bool Known() const noexcept { return Line > 0; }
};

// ---------------------------------------------------------------------------
// Exceptions. Every script-visible error is an EJThrow; control flow travels
// as the other descendants of EJException.
class EJException {
 public:
  explicit EJException(std::string message) : message_(std::move(message)) {}
  virtual ~EJException() = default;
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

class EJAbort : public EJException {
 public:
  EJAbort() : EJException("script abort") {}
};

class EJExit : public EJException {
 public:
  explicit EJExit(int32_t status) : EJException(""), status_(status) {}
  int32_t Status() const noexcept { return status_; }

 private:
  int32_t status_;
};

// A script-visible error: its class (named once in the catalogue,
// engine/ecma_error_classes.h), a message and, for the throw statement, the
// thrown value.
class EJThrow : public EJException {
 public:
  EJThrow(TJErrorClass errorClass, std::string message, TJValue value = TJValue())
      : EJException(ErrorClassName(errorClass)), errorClass_(errorClass), text_(std::move(message)),
        value_(std::move(value)) {}
  TJErrorClass Class() const noexcept { return errorClass_; }
  // The class's name as scripts see it.
  const std::string& ErrorClass() const noexcept { return ErrorClassName(errorClass_); }
  const std::string& Text() const noexcept { return text_; }
  const TJValue& Value() const noexcept { return value_; }
  // Where the error was raised: the first place given, which is that of the
  // innermost statement (or the compiler's token) it passes.
  const TJSourcePlace& Place() const noexcept { return place_; }
  void PlaceOnce(const std::string* file, int32_t line) {
    if (place_.Known() || line <= 0) return;
    place_.File = file ? *file : std::string();
    place_.Line = line;
  }

 private:
  TJErrorClass errorClass_;
  std::string text_;
  TJValue value_;
  TJSourcePlace place_;
};

class EJSyntaxError : public EJException {
 public:
  explicit EJSyntaxError(std::string message, TJSourcePlace place = TJSourcePlace(), bool atEnd = false)
      : EJException(std::move(message)), place_(std::move(place)), atEnd_(atEnd) {}
  // The file and line of the token where the error was found.
  const TJSourcePlace& Place() const noexcept { return place_; }
  // Whether the text ended before what it began was complete: more text
  // might have made it right.
  bool AtEndOfText() const noexcept { return atEnd_; }

 private:
  TJSourcePlace place_;
  bool atEnd_;
};

// Raises the script error of the class with the message. Out of line, so
// that a check on a hot path costs only its test.
[[noreturn]] void RaiseError(TJErrorClass errorClass, std::string message = std::string());

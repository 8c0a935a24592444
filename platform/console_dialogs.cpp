/*
 * Puts boxes, text questions and path questions to the user as lines of text on one stream and
 * takes the answers from another. A method that asks first writes a heading through WriteHeading,
 * then reads with ReadLine, either directly or through the loops AskForButton and AskForPath,
 * which repeat the question until an answer fits. Two flags decide whether a question is put at
 * all: interactive_ governs the choice of a button, asksForPaths_ the path dialogs, while Prompt
 * and TextArea read in either case. The output is flushed before each wait for input, so the
 * question is visible by then.
 */
#include "platform/console_dialogs.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string_view>
#include <vector>

#include "platform/msgbox.h"
#include "support/fileops.h"
#include "support/pathname.h"

namespace platform {

namespace {

// TextArea joins its lines with CR LF; WriteHeading goes the other way and drops the CR on output.
constexpr std::string_view kLineBreak = "\r\n";

// The result is a view into the argument, so the string behind it must stay alive while the result
// is used. Text of nothing but spaces and tabs gives an empty view.
std::string_view TrimSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  // The size test comes first because std::equal would otherwise read past the end of a shorter
  // text. An empty prefix matches every text.
  return prefix.size() <= text.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return AsciiLower(a) == AsciiLower(b);
         });
}

// The button an answer names: its number from 1, its label or the start of
// exactly one label, ignoring case; nullptr when the answer names none.
const MessageBoxButton* ButtonNamed(const std::vector<MessageBoxButton>& buttons, std::string_view answer) {
  // An answer made only of digits is taken as a number and is never compared with the labels.
  if (!answer.empty() && std::all_of(answer.begin(), answer.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Longer digit strings count as 0, which names no button, so std::stoul cannot overflow: "02"
    // is button 2, "002" is none.
    const size_t number = answer.size() <= 2 ? std::stoul(std::string(answer)) : 0;
    return number >= 1 && number <= buttons.size() ? &buttons[number - 1] : nullptr;
  }
  const MessageBoxButton* found = nullptr;
  for (const MessageBoxButton& button : buttons) {
    if (answer.size() == std::string_view(button.label).size() && StartsWithIgnoringCase(button.label, answer)) {
      return &button;  // the whole label, even if it starts another one
    }
    if (StartsWithIgnoringCase(button.label, answer)) {
      // Two labels with the same start leave the answer open: if both begin with "a", the answer
      // "a" names neither and AskForButton asks again.
      if (found != nullptr) return nullptr;
      found = &button;
    }
  }
  return found;
}

}  // namespace

// Choosing a button needs only a terminal to read from, so interactive_ follows standard input
// alone. The other constructor first gives asksForPaths_ the same value, and the body then narrows
// it.
ConsoleDialogBackend::ConsoleDialogBackend() : ConsoleDialogBackend(std::cin, std::cerr, isatty(STDIN_FILENO) == 1) {
  // A question on a redirected standard error would go unseen.
  asksForPaths_ = interactive_ && isatty(STDERR_FILENO) == 1;
}

ConsoleDialogBackend::ConsoleDialogBackend(std::istream& in, std::ostream& out, bool interactive)
    : in_(in), out_(out), interactive_(interactive), asksForPaths_(interactive) {}

std::optional<std::string> ConsoleDialogBackend::ReadLine() {
  std::string line;
  // getline fails only when there is nothing left to read, so a last line without a line break is
  // still returned and the end shows on the next call.
  if (!std::getline(in_, line)) {
    // The end of a terminal's input (Ctrl-D) ends only this question.
    in_.clear();
    return std::nullopt;
  }
  // Input with CR LF line ends would otherwise leave a CR that TrimSpaces keeps, and an empty line
  // would not count as empty.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void ConsoleDialogBackend::WriteHeading(const std::string& caption, const std::string& text) {
  // Texts such as error reports already end in a line break; one is enough.
  std::string_view body = text;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
  // A box's lines end in CR LF; a console's in LF.
  std::string lines;
  // Only a CR directly before an LF is dropped: "a\r\nb" is written as "a\nb", while a lone CR
  // stays.
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\r' || i + 1 >= body.size() || body[i + 1] != '\n') lines += body[i];
  }
  out_ << caption << ": " << lines << '\n';
}

int ConsoleDialogBackend::AskForButton(unsigned flags) {
  const std::vector<MessageBoxButton> buttons = MessageBoxButtons(flags);
  const int defaultResult = MessageBoxDefaultResult(flags);
  for (;;) {
    for (size_t i = 0; i < buttons.size(); ++i) {
      out_ << (i == 0 ? "" : "  ") << '[' << i + 1 << "] " << buttons[i].label
           << (buttons[i].result == defaultResult ? " (default)" : "");
    }
    out_ << "? " << std::flush;
    const std::optional<std::string> answer = ReadLine();
    if (!answer) {
      out_ << '\n';
      return MessageBoxDismissResult(flags);
    }
    const std::string_view choice = TrimSpaces(*answer);
    // This must precede ButtonNamed, since an empty answer is the start of every label.
    if (choice.empty()) return defaultResult;
    if (const MessageBoxButton* button = ButtonNamed(buttons, choice)) return button->result;
  }
}

int ConsoleDialogBackend::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  WriteHeading(caption, text);
  if (interactive_ && MessageBoxButtons(flags).size() > 1) return AskForButton(flags);
  // No question follows here to flush the heading, so it is done at once.
  out_ << std::flush;
  return MessageBoxDefaultResult(flags);
}

std::optional<std::string> ConsoleDialogBackend::Prompt(const std::string& caption, const std::string& label,
                                                        const std::string& defaultText) {
  WriteHeading(caption, label);
  if (!defaultText.empty()) out_ << '[' << defaultText << "] ";
  out_ << std::flush;
  std::optional<std::string> line = ReadLine();
  // The line is not trimmed, so spaces alone are an answer of their own and do not select the
  // default.
  if (line && line->empty()) return defaultText;
  return line;
}

std::optional<std::string> ConsoleDialogBackend::TextArea(const std::string& caption, const std::string& label,
                                                          const std::string& defaultText) {
  WriteHeading(caption, label);
  // The default text is the first line of the edit, ended by a line break.
  std::string text;
  if (!defaultText.empty()) {
    out_ << defaultText << '\n';
    text = defaultText;
    text += kLineBreak;
  }
  if (interactive_) out_ << "(end the text with Ctrl-D)\n";
  out_ << std::flush;
  bool first = true;
  while (const std::optional<std::string> line = ReadLine()) {
    // The default text already ends in a line break, so the first line read needs none before it.
    // Default "a" and lines "b", "c" give "a\r\nb\r\nc"; the last line gets no break after it.
    if (!first) text += kLineBreak;
    text += *line;
    first = false;
  }
  return text;
}

void ConsoleDialogBackend::WritePathHeading(const std::string& title, const std::string& what,
                                            const std::string& suggested) {
  WriteHeading(title, what);
  // The suggestion is only shown. Unlike the default of Prompt, an empty answer does not accept it
  // but cancels, so the name has to be typed.
  if (!suggested.empty()) out_ << "(suggested: " << suggested << ")\n";
}

std::optional<std::string> ConsoleDialogBackend::AskForPath(TPathKind kind) {
  for (;;) {
    out_ << "path? " << std::flush;
    const std::optional<std::string> answer = ReadLine();
    if (!answer) {
      out_ << '\n';
      return std::nullopt;
    }
    const std::string_view typed = TrimSpaces(*answer);
    if (typed.empty()) return std::nullopt;
    std::string path = ExpandFileName(typed);
    // A typed "/tmp/" becomes "/tmp"; the size test keeps a path that is the delimiter alone, the
    // root.
    if (path.size() > 1 && path.back() == kPathDelimiter) path.pop_back();
    std::string subject = path;  // what the problem is about
    const char* problem = nullptr;
    switch (kind) {
      case TPathKind::ExistingFile:
        if (!FileExists(path)) problem = DirectoryExists(path) ? "a folder, not a file" : "no such file";
        break;
      case TPathKind::NewFile:
        // A file that already exists passes too; only a folder of that name or a missing parent
        // folder is refused.
        if (DirectoryExists(path)) {
          problem = "a folder, not a file";
        } else if (subject = ExtractFileDir(path); !DirectoryExists(subject)) {
          problem = "no such folder";
        }
        break;
      case TPathKind::ExistingFolder:
        if (!DirectoryExists(path)) problem = "no such folder";
        break;
    }
    if (!problem) return path;
    out_ << subject << ": " << problem << '\n';
  }
}

std::optional<std::string> ConsoleDialogBackend::OpenFile(const std::string& title,
                                                          const std::string& initialFileName) {
  if (!asksForPaths_) return std::nullopt;
  WritePathHeading(title, "open a file", initialFileName);
  return AskForPath(TPathKind::ExistingFile);
}

std::vector<std::string> ConsoleDialogBackend::OpenFiles(const std::string& title,
                                                         const std::string& initialFileName) {
  std::vector<std::string> paths;
  if (!asksForPaths_) return paths;
  // Each path is checked on its own, and a refused one is asked again without ending the list.
  // Paths keep the order typed, repeats included.
  WritePathHeading(title, "open files (one a line, an empty line ends)", initialFileName);
  while (std::optional<std::string> path = AskForPath(TPathKind::ExistingFile)) paths.push_back(std::move(*path));
  return paths;
}

std::optional<std::string> ConsoleDialogBackend::SaveFile(const std::string& title,
                                                          const std::string& initialFileName) {
  if (!asksForPaths_) return std::nullopt;
  WritePathHeading(title, "save as", initialFileName);
  return AskForPath(TPathKind::NewFile);
}

std::optional<std::string> ConsoleDialogBackend::BrowseFolder(const std::string& title,
                                                              const std::string& initialFolder) {
  if (!asksForPaths_) return std::nullopt;
  WritePathHeading(title, "choose a folder", initialFolder);
  return AskForPath(TPathKind::ExistingFolder);
}

}  // namespace platform

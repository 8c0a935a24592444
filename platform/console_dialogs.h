// The dialog backend for a program without a display: boxes and dialogs are
// written as text to an output stream (standard error) and answered from an
// input stream (standard input).
//
// Message box: "caption: text" and a line end are written. With more than one
// button and an interactive input, the buttons are listed and the user types
// a button's number or name (or the start of its name); an empty line takes
// the default button and the end of input dismisses the box. Otherwise the
// box returns its default button at once.
//
// Prompt: "caption: label", a line end and, when there is a default text,
// "[default] " are written; one line is read. An empty line confirms the
// default text, the end of input cancels.
//
// Text area: "caption: label", a line end and the default text as a line of
// its own are written; lines are read until the end of input, which confirms
// them. The console offers no cancel for the text area.
//
// File and folder dialogs are asked only on a terminal (standard input and
// standard error both terminals; for given streams, when interactive): the
// title, what is asked and any suggested name are written, and a path is
// read ("path? "); several files for OpenFiles, one a line, ended by an
// empty line. An empty first answer or the end of input cancels. A relative
// path is taken from the current directory; a path that does not fit (no such
// file, a folder where a file is asked, no such folder) is reported and asked
// again. Without a terminal every such dialog is cancelled at once, unasked.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_backend.h"

namespace platform {

class ConsoleDialogBackend : public DialogBackend {
 public:
  // Standard input and standard error; interactive when standard input is a
  // terminal.
  ConsoleDialogBackend();
  // The streams must outlive the backend.
  ConsoleDialogBackend(std::istream& in, std::ostream& out, bool interactive);

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  std::optional<std::string> Prompt(const std::string& caption, const std::string& label,
                                    const std::string& defaultText) override;
  std::optional<std::string> TextArea(const std::string& caption, const std::string& label,
                                      const std::string& defaultText) override;

  std::optional<std::string> OpenFile(const std::string& title, const std::string& initialFileName) override;
  std::vector<std::string> OpenFiles(const std::string& title, const std::string& initialFileName) override;
  std::optional<std::string> SaveFile(const std::string& title, const std::string& initialFileName) override;
  std::optional<std::string> BrowseFolder(const std::string& title, const std::string& initialFolder) override;

 private:
  enum class TPathKind { ExistingFile, NewFile, ExistingFolder };

  // Asks for one path of the kind until one fits; nullopt when the answer is
  // empty or the input ends.
  std::optional<std::string> AskForPath(TPathKind kind);
  void WritePathHeading(const std::string& title, const std::string& what, const std::string& suggested);

  // One line without its line end, or nullopt at the end of input.
  std::optional<std::string> ReadLine();
  void WriteHeading(const std::string& caption, const std::string& text);
  int AskForButton(unsigned flags);

  std::istream& in_;
  std::ostream& out_;
  bool interactive_;
  bool asksForPaths_;
};

}  // namespace platform

/*
 * Drives ConsoleDialogBackend through scripted input and compares its answers, the text it writes
 * and the input it leaves unread. Most tests go through a fixture that builds a backend over
 * string streams and says whether it counts as a terminal. That flag decides much: without a
 * terminal, message boxes and file dialogs give a default or a cancel and read nothing, while
 * Prompt and TextArea still read their lines. The last tests use their own streams, to cover a
 * second question after an end of input and the default backend on the real standard input and
 * error.
 */
#include "platform/console_dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/msgbox.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace platform;

// A console backend on string streams.
class ConsoleDialogsTest : public ::testing::Test {
 protected:
  // Loads a new script of answers and builds a new backend over it. The flags are cleared because
  // a script read to its end leaves the stream in a failed state. The old backend is destroyed
  // here, so take a new reference from each call. The output is not reset: within one test it
  // grows across calls.
  ConsoleDialogBackend& Backend(const std::string& input, bool interactive) {
    in_.str(input);
    in_.clear();
    backend_.emplace(in_, out_, interactive);
    return *backend_;
  }
  std::string Output() const { return out_.str(); }
  // Drains the stream, so a second call gives an empty text. Reading through the buffer iterator
  // keeps blanks and line ends, which lets a test compare the unread part exactly.
  std::string RemainingInput() { return std::string(std::istreambuf_iterator<char>(in_), {}); }

 private:
  std::istringstream in_;
  std::ostringstream out_;
  std::optional<ConsoleDialogBackend> backend_;
};

TEST_F(ConsoleDialogsTest, MessageBoxWithoutTerminalReturnsTheDefaultButtonUnasked) {
  ConsoleDialogBackend& backend = Backend("2\n", false);
  // The answer "2" would also have picked No, so the result alone proves little; the untouched
  // input below shows that nothing was read.
  EXPECT_EQ(backend.MessageBox("Save changes?", "JorvelScript", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(Output(), "JorvelScript: Save changes?\n");
  EXPECT_EQ(RemainingInput(), "2\n");
}

// The closing "\r\n" of the text gives way to a single "\n", so no blank line follows the message.
TEST_F(ConsoleDialogsTest, MessageBoxWritesOneLineEndAfterATextEndingInOne) {
  ConsoleDialogBackend& backend = Backend("", false);
  backend.MessageBox("Exception: EFoo => bar\r\n", "JorvelScript - test.jvs", MB_OK | MB_ICONERROR);
  EXPECT_EQ(Output(), "JorvelScript - test.jvs: Exception: EFoo => bar\n");
}

TEST_F(ConsoleDialogsTest, SingleButtonBoxDoesNotWaitOnATerminal) {
  // "x" fits no button. With one button there is nothing to choose, so the box returns OK and
  // leaves the line for a later question.
  ConsoleDialogBackend& backend = Backend("x\n", true);
  EXPECT_EQ(backend.MessageBox("Done", "T", MB_OK | MB_ICONINFORMATION), IDOK);
  EXPECT_EQ(RemainingInput(), "x\n");
}

TEST_F(ConsoleDialogsTest, TerminalUserChoosesAButton) {
  struct Case {
    unsigned flags;
    const char* input;
    int result;
  };
  // Numbers count the buttons from 1, so "3" in Yes, No, Cancel is Cancel. Words match without
  // regard to case, outer blanks or "\r", and a beginning is enough if just one label has it: "i"
  // is Ignore, "cont" is Continue. In the last row there is no Cancel button, so the end of input
  // gives the default, No.
  const Case cases[] = {
      {MB_YESNOCANCEL, "2\n", IDNO},
      {MB_YESNOCANCEL, "3\n", IDCANCEL},
      {MB_YESNOCANCEL, "cancel\n", IDCANCEL},
      {MB_YESNOCANCEL, "  y \n", IDYES},
      {MB_YESNOCANCEL, "NO\r\n", IDNO},
      {MB_YESNO | MB_DEFBUTTON2, "\n", IDNO},  // an empty line takes the default
      {MB_ABORTRETRYIGNORE, "9\nmaybe\ni\n", IDIGNORE},  // asks again until an answer fits
      {MB_CANCELTRYCONTINUE, "c\ncont\n", IDCONTINUE},  // "c" starts two labels
      {MB_OKCANCEL, "", IDCANCEL},  // the end of input dismisses the box
      {MB_YESNO | MB_DEFBUTTON2, "", IDNO},
  };
  for (const Case& c : cases) {
    ConsoleDialogBackend& backend = Backend(c.input, true);
    EXPECT_EQ(backend.MessageBox("Continue?", "T", c.flags), c.result) << c.input;
  }
}

TEST_F(ConsoleDialogsTest, TerminalBoxListsItsButtons) {
  ConsoleDialogBackend& backend = Backend("1\n", true);
  backend.MessageBox("Continue?", "T", MB_OKCANCEL | MB_DEFBUTTON2);
  // The question ends without a line end, so that the user types on the same line. The mark
  // follows the button that an empty answer would take.
  EXPECT_EQ(Output(), "T: Continue?\n[1] OK  [2] Cancel (default)? ");
}

TEST_F(ConsoleDialogsTest, PromptAnswers) {
  struct Case {
    const char* input;
    const char* defaultText;
    std::optional<std::string> result;
  };
  const Case cases[] = {
      {"Alice\nBob\n", "", "Alice"},
      {"Alice\r\n", "", "Alice"},
      {"Alice", "", "Alice"},           // last line without a line end
      {"\n", "Bob", "Bob"},             // an empty line confirms the default text
      {"\n", "", ""},
      {"Carol\n", "Bob", "Carol"},
      {"", "Bob", std::nullopt},        // the end of input cancels
  };
  for (const Case& c : cases) {
    // Not a terminal, and yet the line is read: unlike a message box, a prompt takes its answer
    // from redirected input.
    ConsoleDialogBackend& backend = Backend(c.input, false);
    EXPECT_EQ(backend.Prompt("T", "Name?", c.defaultText), c.result) << c.input;
  }
}

TEST_F(ConsoleDialogsTest, PromptShowsLabelAndDefaultText) {
  ConsoleDialogBackend& backend = Backend("\n", false);
  backend.Prompt("JorvelScript", "Your name:", "Bob");
  // The default text stands in brackets on the line where the answer is typed.
  EXPECT_EQ(Output(), "JorvelScript: Your name:\n[Bob] ");
}

TEST_F(ConsoleDialogsTest, PromptsReadSuccessiveLines) {
  ConsoleDialogBackend& backend = Backend("one\ntwo\n", false);
  EXPECT_EQ(backend.Prompt("T", "1", ""), "one");
  EXPECT_EQ(backend.Prompt("T", "2", ""), "two");
  // With both lines used up, the third prompt is a cancel, not an empty answer.
  EXPECT_EQ(backend.Prompt("T", "3", ""), std::nullopt);
}

TEST_F(ConsoleDialogsTest, TextAreaJoinsLinesWithCrLf) {
  struct Case {
    const char* input;
    const char* defaultText;
    std::string result;
  };
  // Line ends of either kind become CR LF between lines, and the one after the last line is
  // dropped. A default text counts as lines already entered: "first" followed by the typed lines
  // "a", "" and "b" gives "first\r\na\r\n\r\nb".
  const Case cases[] = {
      {"a\nb\r\nc\n", "", "a\r\nb\r\nc"},
      {"", "", ""},  // nothing typed is the empty text, not a cancel
      {"", "first", "first\r\n"},
      {"a\n\nb", "first", "first\r\na\r\n\r\nb"},
  };
  for (const Case& c : cases) {
    ConsoleDialogBackend& backend = Backend(c.input, false);
    EXPECT_EQ(backend.TextArea("T", "Text:", c.defaultText), c.result) << c.input;
  }
}

TEST_F(ConsoleDialogsTest, TextAreaShowsLabelAndDefaultText) {
  ConsoleDialogBackend& backend = Backend("", false);
  backend.TextArea("JorvelScript", "Notes:", "first");
  EXPECT_EQ(Output(), "JorvelScript: Notes:\nfirst\n");
}

TEST_F(ConsoleDialogsTest, FileDialogsAskForAPathOnATerminalAndCancelOnAnEmptyAnswer) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  TempDir::Write(dir.Path("a.txt"), "a");
  TempDir::Write(dir.Path("b.txt"), "b");
  // Path() ends in a slash. The backend names folders without it, both in its messages and in its
  // results, so the expected text drops it.
  const std::string folder = dir.Path().substr(0, dir.Path().size() - 1);

  ConsoleDialogBackend& backend = Backend(dir.Path("a.txt") + "\n", true);
  EXPECT_EQ(backend.OpenFile("jvs", "start.txt"), dir.Path("a.txt"));
  // The whole output can be compared here because this is the first dialog of the test; later
  // checks search in the text that has piled up.
  EXPECT_EQ(Output(), "jvs: open a file\n(suggested: start.txt)\npath? ");

  // A path that does not fit is reported and asked again.
  const struct {
    std::string input;
    std::optional<std::string> answer;
  } openCases[] = {
      {"\n", std::nullopt},
      {"", std::nullopt},
      {dir.Path("missing") + "\n" + dir.Path() + "\n" + dir.Path("b.txt") + "\n", dir.Path("b.txt")},
      {"  " + dir.Path("b.txt") + "  \n", dir.Path("b.txt")},
  };
  // The third row takes three rounds: the missing path and the folder are each refused with a
  // message, then b.txt is accepted. The fourth shows that blanks around a path are cut off.
  for (const auto& c : openCases) {
    EXPECT_EQ(Backend(c.input, true).OpenFile("T", ""), c.answer) << c.input;
  }
  EXPECT_NE(Output().find(dir.Path("missing") + ": no such file\n"), std::string::npos);
  EXPECT_NE(Output().find(folder + ": a folder, not a file\n"), std::string::npos);

  // Several files are entered one a line, and an empty line ends the list. Reading stops there, so
  // "left" is still in the input.
  EXPECT_EQ(Backend(dir.Path("a.txt") + "\n" + dir.Path("b.txt") + "\n\nleft\n", true).OpenFiles("T", ""),
            (std::vector<std::string>{dir.Path("a.txt"), dir.Path("b.txt")}));
  EXPECT_EQ(RemainingInput(), "left\n");
  EXPECT_EQ(Backend("\n", true).OpenFiles("T", ""), std::vector<std::string>{});

  // A file to save need not exist, but its folder must. In the next check the first path lacks its
  // folder, the second is itself a folder, and the end of input then cancels.
  EXPECT_EQ(Backend(dir.Path("new.txt") + "\n", true).SaveFile("T", ""), dir.Path("new.txt"));
  EXPECT_EQ(Backend(dir.Path("no/such/x") + "\n" + dir.Path() + "\n", true).SaveFile("T", ""), std::nullopt);
  EXPECT_NE(Output().find(dir.Path("no/such") + ": no such folder\n"), std::string::npos);

  EXPECT_EQ(Backend(dir.Path() + "\n", true).BrowseFolder("T", "/"), folder);
  EXPECT_EQ(Backend(dir.Path("a.txt") + "\n", true).BrowseFolder("T", ""), std::nullopt);
}

TEST_F(ConsoleDialogsTest, FileDialogsWithoutATerminalAreCancelledUnasked) {
  // "/" is an existing folder that BrowseFolder could accept, so the empty results show that no
  // answer was taken.
  ConsoleDialogBackend& backend = Backend("/\n/\n/\n/\n", false);
  EXPECT_EQ(backend.OpenFile("T", ""), std::nullopt);
  EXPECT_EQ(backend.OpenFiles("T", ""), std::vector<std::string>{});
  EXPECT_EQ(backend.SaveFile("T", ""), std::nullopt);
  EXPECT_EQ(backend.BrowseFolder("T", ""), std::nullopt);
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(RemainingInput(), "/\n/\n/\n/\n");
}

TEST_F(ConsoleDialogsTest, RelativePathsAreTakenFromTheCurrentDirectory) {
  char cwd[4096];
  ASSERT_EQ(::getcwd(cwd, sizeof cwd), cwd);
  EXPECT_EQ(Backend("no-such-folder-here/name.txt\n\n", true).SaveFile("T", ""), std::nullopt);
  // The result is absolute and without the "./", so it stays valid if the program later changes
  // its directory.
  EXPECT_EQ(Backend("./x.txt\n", true).SaveFile("T", ""), std::string(cwd) + "/x.txt");
}

// One stream object serves both directions here, so an end-of-file flag left by TextArea would
// make the write of "yes" fail as well as the next read.
TEST(ConsoleDialogsInputTest, InputIsReadAfreshAfterAnEndOfInput) {
  // A terminal user who ends one answer with Ctrl-D can still answer the next question.
  std::stringstream terminal;
  std::ostringstream out;
  ConsoleDialogBackend backend(terminal, out, true);
  EXPECT_EQ(backend.TextArea("T", "Text:", ""), "");
  terminal << "yes\n";
  EXPECT_EQ(backend.Prompt("T", "Again?", ""), "yes");
}

// The default backend reads standard input and writes standard error.
TEST(ConsoleDialogsStandardStreamsTest, ReadsAPipeOnStandardInput) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const char answer[] = "from the pipe\n";
  ASSERT_EQ(write(pipeEnds[1], answer, sizeof answer - 1), static_cast<ssize_t>(sizeof answer - 1));
  // With the writing end closed, the second prompt meets an end of input; left open, it would wait
  // forever.
  close(pipeEnds[1]);
  const int savedStdin = dup(STDIN_FILENO);
  ASSERT_GE(savedStdin, 0);
  dup2(pipeEnds[0], STDIN_FILENO);
  close(pipeEnds[0]);

  testing::internal::CaptureStderr();
  ConsoleDialogBackend backend;
  // The box must leave the pipe alone, or the line would be gone before the first prompt asks for
  // it.
  const int button = backend.MessageBox("Proceed?", "T", MB_YESNO | MB_DEFBUTTON2);  // a pipe is no terminal
  const std::optional<std::string> line = backend.Prompt("T", "Name:", "");
  const std::optional<std::string> after = backend.Prompt("T", "More:", "");
  const std::string written = testing::internal::GetCapturedStderr();

  // Standard input belongs to the whole process, so it is put back for later tests. The end of the
  // pipe may have marked both std::cin and stdin as ended, and restoring the descriptor does not
  // clear those marks.
  dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);
  std::cin.clear();
  clearerr(stdin);

  EXPECT_EQ(button, IDNO);
  EXPECT_EQ(line, "from the pipe");
  EXPECT_EQ(after, std::nullopt);
  EXPECT_EQ(written, "T: Proceed?\nT: Name:\nT: More:\n");
}

}  // namespace

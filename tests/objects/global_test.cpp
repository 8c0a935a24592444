// The Global object: the print family, eval in an engine of its own (also
// nested without end), number parsing, escaping, exit, the argument array
// and handles, new Global(), and the boxes and dialogs through the platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/msgbox.h"
#include "support/urlescape.h"
#include "tests/objects/core_scripts.h"
#include "tests/objects/recording_dialogs.h"

namespace {

using GlobalScript = core_test::ComponentScriptTest;
using Entries = std::vector<std::string>;

// Drives the script engine with short scripts and checks what comes back through three channels:
// the status that Run() returns, the printed entries in out, joined to one text by Printed(), and
// the error reports in err. Most tests walk a table, run its rows one after another and name the
// failing script in the message. They rely on a run starting with empty output, since whole
// results are compared. The dialog tests at the end add a recorder that supplies the user's
// replies and keeps the requests for later comparison.
TEST_F(GlobalScript, PrintWritesEachArgumentAsATextOfItsOwn) {
  struct PrintCase {
    std::string script;
    Entries expected;
  };
  // The line end belongs to the argument, not to the call: println(1, 'a') gives "1\r\n" and
  // "a\r\n" as two entries. A call without arguments gives no entry at all, not even an empty
  // line.
  const PrintCase cases[] = {
      {"print(1, 'a', true);", {"1", "a", "true"}},
      {"write(1, 'a');", {"1", "a"}},
      {"println(1, 'a');", {"1\r\n", "a\r\n"}},
      {"writeln('x');", {"x\r\n"}},
      {"print(); println(); write(); writeln();", {}},
      {"Global.print('g');", {"g"}},
      {"print(null, 1.5);", {"null", "1.5"}},
  };
  for (const PrintCase& c : cases) {
    Run(c.script);
    EXPECT_EQ(out, c.expected) << c.script;
  }
}

TEST_F(GlobalScript, EvalRunsTheTextInAnEngineOfItsOwn) {
  struct EvalCase {
    std::string script;
    std::string printed;
  };
  // A return gives eval its value, text that runs to its end without one gives 0, and text that
  // does not compile or holds no code gives undefined. An exit() inside ends the evaluated text
  // alone and its status becomes the value, so exit(3) prints 3 and the caller goes on.
  const EvalCase cases[] = {
      {"print(eval('return 6*7;'));", "42"},
      {"print(typeof(eval('var = ;')));", "undefined"},  // does not compile
      {"print(typeof(eval('')));", "undefined"},
      {"print(typeof(eval('// nothing but a comment')));", "undefined"},
      // The whole text compiles or nothing runs.
      {"print(typeof(eval('print(1); } print(2);')));", "undefined"},
      {"print(typeof(eval()));", "undefined"},
      {"print(eval('x = 1;'));", "0"},
      {"x = 5; eval('x = 1;'); print(x);", "5"},  // the caller's variables are not touched
      {"eval('print(\"inner\");'); print(' outer');", "inner outer"},
      {"print(eval('exit(3);'));", "3"},
      {"print(eval('missing.member;'));", "0"},  // the evaluated code's errors stay inside
      {"print(eval('return eval(\"return 2;\") + 1;'));", "3"},
  };
  for (const EvalCase& c : cases) {
    Run(c.script);
    EXPECT_EQ(Printed(), c.printed) << c.script;
    // Holds for the rows that fail to compile or raise an error too: nothing from inside eval may
    // reach the caller's error output.
    EXPECT_TRUE(err.empty()) << c.script;
  }
}

TEST_F(GlobalScript, EvalNestedWithoutEndEndsWithEStackOverflow) {
  // A script that evaluates its own text: each level prints a mark, then
  // evaluates the same text again and reports what stopped it.
  const std::string body =
      "print('+');try{eval(unescape(\"var s=%22\")+s+unescape(\"%22;\")+unescape(s));}"
      "catch(e){print(e);}";
  // The body is escaped so that its quotes fit into a string literal. At run time s holds the
  // escaped form; a level joins var s=, a quote, s, a quote and the unescaped s, which rebuilds
  // this script without its final print. The %22 in the body stands for the quote that could not
  // be written there directly.
  const std::string script = "var s=\"" + UrlEscape(body, "", true) + "\";" + body + "print(' done');";
  EXPECT_EQ(Run(script), 0);
  const std::string printed = Printed();
  // Stops the test on short output, where the subtraction below would wrap around and substr would
  // throw.
  ASSERT_GE(printed.size(), std::string("+EStackOverflow done").size());
  // The depth reached is not fixed, so the test compares the last 20 characters: 1 for the mark,
  // 14 for the error name, 5 for " done". A second report from an outer level would push the mark
  // out of this tail, so it also proves that the innermost catch ends the matter.
  EXPECT_EQ(printed.substr(printed.size() - 20), "+EStackOverflow done");
  EXPECT_TRUE(err.empty());
}

TEST_F(GlobalScript, ParseFunctionsAndNaN) {
  struct ValueCase {
    std::string expression;
    std::string printed;
  };
  // A number is rounded, so 3.7 gives 4, while a text must be an integer as a whole: '3.7' gives 0
  // and '42px' gives NaN instead of its leading digits. Hexadecimal text is read by both parse
  // functions, and leading blanks are accepted.
  const ValueCase cases[] = {
      {"parseInt('3.7')", "0"},  // numeric, but not with the integer syntax
      {"parseInt(3.7)", "4"},
      {"parseInt('0x1F')", "31"},
      {"parseInt(' 42')", "42"},
      {"parseInt('42px')", "NaN"},
      {"parseInt(true)", "1"},
      {"typeof(parseInt())", "undefined"},
      {"parseFloat('1e3')", "1000"},
      {"parseFloat('abc')", "NaN"},
      {"parseFloat('0x10')", "16"},
      {"parseFloat(' 2.5 ')", "2.5"},
      {"isNaN(u)", "true"},
      {"isNaN(parseFloat('x'))", "true"},
      {"isNaN('12')", "false"},
      {"isNaN('12abc')", "true"},
      {"typeof(isNaN())", "undefined"},
      {"isFinite(1)", "false"},
      {"isFinite()", "false"},
  };
  for (const ValueCase& c : cases) {
    // The declaration gives the isNaN(u) row a variable without a value; the other rows ignore it.
    Run("var u;\nprint(" + c.expression + ");");
    EXPECT_EQ(Printed(), c.printed) << c.expression;
  }
}

TEST_F(GlobalScript, EscapeAndUnescape) {
  // A plus turns into a space in 'a+b%26c' but stays a plus in 'a+b', which has no percent
  // sequence.
  const std::pair<std::string, std::string> cases[] = {
      {"escape('a b&c')", "a+b%26c"},
      {"unescape('a+b%26c')", "a b&c"},
      {"unescape('a+b')", "a+b"},
      {"unescape(escape('50% + x'))", "50% + x"},
      {"escape(12)", "12"},
      {"typeof(escape())", "undefined"},
      {"typeof(unescape())", "undefined"},
  };
  for (const auto& [expression, printed] : cases) {
    Run("print(" + expression + ");");
    EXPECT_EQ(Printed(), printed) << expression;
  }
}

TEST_F(GlobalScript, EngineIdentification) {
  // The strict comparison at the end proves that the minor version is a number and not the text
  // "1.7", which would print the same.
  Run("print(scriptEngine(), ' ', scriptEngineBuildVersion(), ' ', scriptEngineMajorVersion(), ' ',"
      " scriptEngineMinorVersion(), ' ', scriptEngineMinorVersion() == 1.7, ' ', scriptEngineMinorVersion() === 1.7);");
  EXPECT_EQ(Printed(), "JVScript 23 0 1.7 true true");
}

TEST_F(GlobalScript, ExitEndsTheRunWithItsStatus) {
  EXPECT_EQ(Run("exit(); print('not reached');"), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(Run("exit(3);"), 3);
  EXPECT_EQ(Run("exit('7');"), 7);
  EXPECT_EQ(Run("function f() { exit(5); } f(); print('not reached');"), 5);
  // The search below looks for "caught" and leaves open whether the finally block prints; what
  // counts is that exit() is no catchable error and keeps its status 4.
  EXPECT_EQ(Run("try { exit(4); } catch (e) { print('caught'); } finally { print('finally'); }"), 4);
  EXPECT_EQ(Printed().find("caught"), std::string::npos);
  EXPECT_TRUE(err.empty());
}

TEST_F(GlobalScript, ArgsHoldsTheRunsArguments) {
  Run("print(args.length, ' ', args[0], ' ', arguments[1], ' ', args === arguments, ' ', Global.args === args);",
      {std::string("first"), int32_t{2}});
  EXPECT_EQ(Printed(), "2 first 2 true true");
  // A run without arguments must see an empty array, not the two values of the run before.
  Run("print(args.length);");
  EXPECT_EQ(Printed(), "0");
  Run("Global.args = 1;");
  EXPECT_EQ(err, Entries{"Exception: EPropertyError => get only\r\n"});
  Run("print(applicationHandle, ' ', mainFormHandle);");
  EXPECT_EQ(Printed(), "0 0");
}

TEST_F(GlobalScript, NewGlobalIsIndependentAndPrintsNothing) {
  // The new object has no output, so neither its print calls nor the print inside its eval show
  // up, yet its eval still returns values. Its args is empty although the run was given one
  // argument.
  Run("g = new Global(); g.print('x'); g.println('y'); g.eval('print(1);');"
      " print(g.args.length, ' ', g.scriptEngine(), ' ', g.eval('return 2;'), ' ', g.args === args);",
      {std::string("argument")});
  EXPECT_EQ(Printed(), "0 JVScript 2 false");
}

TEST_F(GlobalScript, MethodsOfTheGlobalObject) {
  Run("print(getMethods());");
  // The list is alphabetical, with line breaks between the names and none after the last. A method
  // added to the global object has to be added here in its place.
  EXPECT_EQ(Printed(),
            "alert\r\nconfirm\r\nescape\r\neval\r\nexit\r\ngetKeys\r\ngetMethods\r\ngetProperties\r\nhasKey\r\n"
            "isFinite\r\nisNaN\r\nmsgBox\r\nparseFloat\r\nparseInt\r\nprint\r\nprintln\r\nprompt\r\nremoveKey\r\n"
            "scriptEngine\r\nscriptEngineBuildVersion\r\nscriptEngineMajorVersion\r\nscriptEngineMinorVersion\r\n"
            "textArea\r\ntoString\r\nunescape\r\nwrite\r\nwriteln");
  Run("print(Global.getProperties());");
  EXPECT_EQ(Printed(), "applicationHandle\r\nargs\r\narguments\r\nmainFormHandle");
}

class GlobalDialogs : public GlobalScript {
 protected:
  // Declaring the recorder is all a test does before its scripts' dialogs land in calls; buttons
  // and answers are used up in order.
  dialogs_test::TRecordingDialogs dialogs;
  const std::string title = platform::ApplicationTitle();
};

TEST_F(GlobalDialogs, AlertConfirmAndMsgBoxAskThePlatform) {
  // Five replies for eight calls: alert(), confirm() and msgBox() without arguments open no box
  // and so use up no reply.
  dialogs.buttons = {platform::IDOK, platform::IDOK, platform::IDCANCEL, platform::IDYES, platform::IDOK};
  // Arguments are evaluated last first: one call per statement keeps the order.
  Run("a = alert('careful'); b = confirm('sure?'); c = confirm('really?'); d = msgBox('yes or no', 4);"
      " e = msgBox('plain'); alert(); confirm(); msgBox();"
      " print(typeof(a), ' ', b, ' ', c, ' ', d, ' ', e);");
  EXPECT_EQ(Printed(), "undefined true false 6 1");
  // Must stop the test on a wrong count, because the loop below indexes the five expected entries
  // by the number of calls.
  ASSERT_EQ(dialogs.calls.size(), 5u);
  const unsigned question = platform::MB_ICONQUESTION | platform::MB_OKCANCEL;
  const std::pair<std::string, unsigned> expected[] = {
      {"careful", platform::MB_ICONWARNING}, {"sure?", question}, {"really?", question},
      {"yes or no", platform::MB_YESNO},     {"plain", 0},
  };
  for (size_t i = 0; i < dialogs.calls.size(); ++i) {
    EXPECT_EQ(dialogs.calls[i].kind, "box");
    EXPECT_EQ(dialogs.calls[i].caption, title);
    EXPECT_EQ(dialogs.calls[i].text, expected[i].first);
    EXPECT_EQ(dialogs.calls[i].flags, expected[i].second) << expected[i].first;
  }
}

TEST_F(GlobalDialogs, PromptGivesTheTextOrNull) {
  // No value stands for a cancelled dialog and gives null; an empty text is an answer and stays a
  // string. prompt() without arguments opens nothing, hence three replies for four calls.
  dialogs.answers = {std::string("Ann"), std::nullopt, std::string("")};
  Run("a = prompt('Name?', 'Bob'); b = prompt('Again?'); c = prompt('Empty?'); d = prompt();"
      " print(a, ' ', b === null, ' ', typeof(c), ' ', typeof(d));");
  EXPECT_EQ(Printed(), "Ann true string undefined");
  ASSERT_EQ(dialogs.calls.size(), 3u);
  EXPECT_EQ(dialogs.calls[0].kind, "prompt");
  EXPECT_EQ(dialogs.calls[0].caption, title);
  EXPECT_EQ(dialogs.calls[0].text, "Name?");
  EXPECT_EQ(dialogs.calls[0].defaultText, "Bob");
  EXPECT_EQ(dialogs.calls[1].defaultText, "");
}

TEST_F(GlobalDialogs, TextAreaGivesTheTextOrNull) {
  dialogs.answers = {std::string("line 1\r\nline 2"), std::nullopt, std::string("")};
  // The separate test of c against null keeps an empty answer apart from a cancelled one.
  Run("a = textArea('Text?', 'first'); b = textArea('Again?'); c = textArea('Empty?'); d = textArea();"
      " print(a, '|', b === null, '|', typeof(c), ' ', c === null, ' ', typeof(d));");
  EXPECT_EQ(Printed(), "line 1\r\nline 2|true|string false undefined");
  ASSERT_EQ(dialogs.calls.size(), 3u);
  EXPECT_EQ(dialogs.calls[0].kind, "textArea");
  EXPECT_EQ(dialogs.calls[0].caption, title);
  EXPECT_EQ(dialogs.calls[0].text, "Text?");
  EXPECT_EQ(dialogs.calls[0].defaultText, "first");
  EXPECT_EQ(dialogs.calls[1].defaultText, "");
}

}  // namespace

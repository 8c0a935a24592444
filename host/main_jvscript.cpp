// jvscript: runs one script file, keeps what it prints in a log next to it and
// shows errors in message boxes: windows when there is a display, else text
// on the console. The exit status is always 0 (a run that a
// signal ends is ended by that signal, after its log is saved).
#include <clocale>
#include <string>
#include <vector>

#include "host/jvsh.h"
#include "host/termination_watch.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/desktop_dialogs.h"
#include "platform/msgbox.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  platform::SetApplicationTitle("JorvelScript");
  // A desktop program: its boxes are windows wherever there is a display.
  platform::ChooseDialogsOnFirstUse(platform::DialogForm::kDesktop);
  // Scripts would read and write their text in a code page nobody chose, or
  // ask where nobody looks.
  for (const std::string& error : {platform::CodePageSettingError(), platform::DialogsSettingError()}) {
    if (error.empty()) continue;
    platform::MessageBox(error, platform::ApplicationTitle(), platform::MB_ICONERROR);
    return 0;
  }

  std::string scriptPath = argc > 1 ? argv[1] : "";
  std::vector<std::string> parameters(argv + (argc > 1 ? 1 : argc), argv + argc);
  {
    TJVSH host(scriptPath);
    // A run ended by a signal still leaves the log of what it printed.
    TTerminationWatch watch([&host] { host.SaveLog(); });
    host.Execute(parameters);
  }
  return 0;
}

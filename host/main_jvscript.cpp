// jvscript: runs one script file, keeps what it prints in a log next to it and
// shows errors in message boxes. The exit status is always 0.
#include <clocale>
#include <string>
#include <vector>

#include "host/jvsh.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  platform::SetApplicationTitle("JorvelScript");

  std::string scriptPath = argc > 1 ? argv[1] : "";
  std::vector<std::string> parameters(argv + (argc > 1 ? 1 : argc), argv + argc);
  {
    TJVSH host(scriptPath);
    host.Execute(parameters);
  }
  return 0;
}

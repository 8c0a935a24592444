#include "host/jvsh.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "engine/ecma_type.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/msgbox.h"

namespace {

const char kLogErrorText[] = "ログファイルを作成できません";

}  // namespace

std::string LogFileName(const std::string& scriptPath) {
  size_t nameStart = scriptPath.find_last_of('/');
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  size_t dot = scriptPath.find_last_of('.');
  std::string stem = (dot == std::string::npos || dot < nameStart || dot == nameStart)
                         ? scriptPath
                         : scriptPath.substr(0, dot);
  std::string log = stem + ".log";
  return log == scriptPath ? scriptPath + ".log" : log;
}

TJVSH::TJVSH(const std::string& scriptPath)
    : scriptPath_(scriptPath), engine_(std::make_unique<TJorvel>(scriptPath)) {
  engine_->SetOnStdout([this](TJorvel&, const std::string& text) {
    const std::lock_guard<std::mutex> lock(linesLock_);
    lines_.push_back(text);
  });
  engine_->SetOnStderr([](TJorvel& sender, const std::string&) { sender.ShowError(); });
}

TJVSH::~TJVSH() = default;

void TJVSH::Execute(const std::vector<std::string>& parameters) {
  try {
    TJValueList arguments;
    for (const std::string& parameter : parameters) arguments.Add(TJValue::String(parameter));
    if (engine_->CompileFile(scriptPath_)) engine_->Run(&arguments);
  } catch (const EJException& e) {
    // A control-flow or script exception that escaped the engine's own handling.
    platform::MessageBox(e.Message(), engine_->ErrorCaption(), platform::MB_ICONERROR);
  } catch (const std::exception& e) {
    // A failure of the platform or the run-time library ends the run; the host
    // still reports it and saves what was printed. The run's objects go
    // first: after memory ran out, the report and the log need some.
    // Where a failure of the platform happened is worth a line of the box;
    // where memory ran out is chance.
    const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    const std::string place = outOfMemory ? std::string() : PlaceLine(engine_->FailurePlace());
    engine_->Clear();
    platform::MessageBox(place.empty() ? std::string(e.what()) : e.what() + ("\r\n" + place),
                         engine_->ErrorCaption(), platform::MB_ICONERROR);
  }
  SaveLog();
}

std::vector<std::string> TJVSH::OutputLines() const {
  const std::lock_guard<std::mutex> lock(linesLock_);
  return lines_;
}

void TJVSH::SaveLog() {
  const std::lock_guard<std::mutex> lock(linesLock_);
  if (saved_) return;
  saved_ = true;
  if (lines_.empty() || !TJorvel::FileExists(scriptPath_)) return;
  const std::string logName = LogFileName(scriptPath_);
  errno = 0;
  FILE* file = std::fopen(logName.c_str(), "wbe");
  bool written = file != nullptr;
  // Line by line: a copy of the whole output might not fit where the output itself just did.
  for (size_t i = 0; written && i < lines_.size(); ++i) {
    const std::string& line = lines_[i];
    written = std::fwrite(line.data(), 1, line.size(), file) == line.size() &&
              std::fwrite("\r\n", 1, 2, file) == 2;
  }
  if (file && std::fclose(file) != 0) written = false;
  if (!written) {
    // The box's text, and below it which file could not be written and why.
    const int reason = errno;
    std::string message = platform::LocalText(kLogErrorText) + "\r\n" + logName;
    if (reason != 0) message += std::string(": ") + std::strerror(reason);
    platform::MessageBox(message, platform::ApplicationTitle(), platform::MB_ICONERROR);
  }
}

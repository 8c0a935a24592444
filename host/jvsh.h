// TJVSH: the script host behind jvscript. It owns one engine component and
// the list of output lines, runs one script file and saves what the script
// printed to a log next to it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/Jorvel.h"

// The log file of a script: the extension of the last path component replaced
// by ".log" (appended when there is none, or when the script itself ends in
// ".log", so that the log never overwrites the script).
std::string LogFileName(const std::string& scriptPath);

class TJVSH {
 public:
  explicit TJVSH(const std::string& scriptPath);
  ~TJVSH();

  // Compiles and runs the script with the given parameters (the script path
  // first), then saves the log. Never throws.
  void Execute(const std::vector<std::string>& parameters);

  // Saves what the script has printed so far to the log, once: later calls
  // do nothing. Safe to call from another thread while the script runs (a
  // run that a signal ends saves its log that way).
  void SaveLog();

  std::vector<std::string> OutputLines() const;

 private:
  std::string scriptPath_;
  std::unique_ptr<TJorvel> engine_;
  mutable std::mutex linesLock_;  // guards lines_ and saved_
  std::vector<std::string> lines_;
  bool saved_ = false;
};

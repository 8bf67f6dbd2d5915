#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace app {

enum class RunKind { kFull, kQuick };

struct CommandLine {
  enum class Action { kWindow, kRun, kVersion, kHelp, kProtectSettings, kRollback, kUsageError };
  Action action = Action::kWindow;
  RunKind run = RunKind::kFull;
  // --spread: the longest random wait before a full run starts; none without it.
  std::optional<std::chrono::milliseconds> spread;
  std::string error;  // what was wrong, for kUsageError
};

// Reads the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

// Why the window cannot open on a machine without a display, and what runs there instead: one line.
std::string NoDisplayText();

}  // namespace app

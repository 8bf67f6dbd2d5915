#pragma once

#include <string>
#include <vector>

namespace app {

enum class RunKind { kFull, kQuick };

struct CommandLine {
  enum class Action { kWindow, kRun, kVersion, kProtectSettings, kRollback, kUsageError };
  Action action = Action::kWindow;
  RunKind run = RunKind::kFull;
  std::string error;  // what was wrong, for kUsageError
};

inline constexpr int kExitUsage = 64;

// Reads the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace app

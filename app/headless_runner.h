#pragma once

#include <chrono>
#include <optional>

#include "app/command_line.h"

namespace app {

inline constexpr int kExitFinished = 0;
inline constexpr int kExitStopped = 1;
inline constexpr int kExitError = 2;
inline constexpr int kExitStepFailed = 3;          // the run reached its end, but a step failed on the way
inline constexpr int kExitRolledBack = 4;          // the file replacement failed and the installation was put back
inline constexpr int kExitRollbackIncomplete = 5;  // a rollback could not put every file back
inline constexpr int kExitAnotherUpdate = 75;      // another updater holds the program folder

// Runs the update without a window: status texts go to stdout as they are shown, errors to stderr.
// With a spread the run first waits a random time up to it, announced on stdout, holding the folder
// meanwhile (a second updater is refused as during the run) and touching nothing else: the
// product keeps serving until the run stops its service.
int RunHeadless(RunKind kind, std::optional<std::chrono::milliseconds> spread = std::nullopt);

}  // namespace app

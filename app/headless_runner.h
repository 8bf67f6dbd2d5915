#pragma once

#include <chrono>
#include <optional>

#include "app/command_line.h"
#include "app/exit_codes.h"

namespace app {

// Runs the update without a window: status texts go to stdout as they are shown, errors to stderr.
// With a spread the run first waits a random time up to it, announced on stdout, holding the folder
// meanwhile (a second updater is refused as during the run) and touching nothing else: the
// product keeps serving until the run stops its service.
int RunHeadless(RunKind kind, std::optional<std::chrono::milliseconds> spread = std::nullopt);

}  // namespace app

#pragma once

#include <chrono>
#include <string>

#include "config/settings.h"

namespace engine {

// How long a waited launch may run, and what happens at the limit.
struct LaunchLimit {
  std::chrono::milliseconds limit;
  // True: the program is ended with what it started. False: it is left running, no longer waited for.
  bool end_at_limit = true;
};

// The limit of a command by the program it starts: NET, TASKKILL, or the service program's
// registration (every other waited command the engine launches).
LaunchLimit LaunchLimitOfCommand(const config::WaitLimits& waits, const std::string& program);

// 7-Zip's limit for a package of this many bytes.
std::chrono::milliseconds ExtractionWaitLimit(const config::WaitLimits& waits, std::uint64_t package_bytes);

// "120 s", "0.5 s": a limit as the run log shows it.
std::string SecondsText(std::chrono::milliseconds limit);

}  // namespace engine

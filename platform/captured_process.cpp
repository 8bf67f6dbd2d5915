/*
 * Puts a run's end into words, the first match winning: a time limit hides any signal or exit
 * code.
 */
#include "platform/captured_process.h"

namespace platform {

std::string CapturedRun::HowItEnded() const {
  if (!started) return "did not start";
  if (timed_out) return "no end within its time limit";
  if (signal) return "signal " + std::to_string(*signal);
  if (exit_code) return "exit code " + std::to_string(*exit_code);
  return "unknown end";
}

}  // namespace platform

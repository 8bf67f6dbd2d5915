#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "engine/engine_host.h"

namespace app {

// The text under a stage, from what its step told: the download's bytes of the whole, speed and
// time left, and its cap when one holds it back; the files the extraction has written; the backup's and the
// replacement's file N of M. `seconds` is the time since the step's first report, `done_at_start` what was done then (a
// resumed download's held bytes), so that the speed counts only this run's bytes.
std::string LiveLineText(const engine::StepProgress& progress, double seconds, std::int64_t done_at_start);

// One line on a terminal, redrawn in place as progress comes ("\r", the text, blanks over what is
// left of a longer earlier text), at most ten times a second besides the last report of a step.
class LiveLine {
 public:
  explicit LiveLine(std::ostream& out) : out_(out) {}
  ~LiveLine() { End(); }
  LiveLine(const LiveLine&) = delete;
  LiveLine& operator=(const LiveLine&) = delete;

  void Show(const engine::StepProgress& progress);
  // Leaves the line as it last read and moves below it, before any other text is written.
  void End();

 private:
  using Clock = std::chrono::steady_clock;
  void Draw(const engine::StepProgress& progress);

  std::ostream& out_;
  std::optional<engine::ProgressKind> kind_;
  Clock::time_point started_{};
  Clock::time_point drawn_{};
  std::int64_t done_at_start_ = 0;
  std::optional<engine::StepProgress> pending_;  // the latest report not drawn yet
  std::size_t width_ = 0;                        // of the text on the line now
};

}  // namespace app

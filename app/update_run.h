#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/update_view.h"
#include "engine/update_steps.h"

namespace app {

enum class RunOutcome {
  kFinished,  // the service phase ran and the final text shows
  kStopped,   // the download or the extraction failed
};

// One run of the update, full or quick, driving the view. Exceptions from the engine are not
// caught here: they end the run where it is, and the caller shows them.
class UpdateRun {
 public:
  // Under the window the operation bar is lent to the engine.
  UpdateRun(engine::UpdateSteps& steps, UpdateView& view, engine::RunMode mode);

  RunOutcome Full();
  RunOutcome Quick();

  // The steps that failed without stopping the run ("backup", "replacement", "post-update script",
  // "service" when the service is not running at the end), in the order they ran.
  const std::vector<std::string>& FailedSteps() const { return failed_steps_; }

 private:
  void Preamble();
  void ShowStatus(const std::string& text);
  void EnterStage(int stage, const std::string& text);
  void ServicePhase(int total_position);
  void HoldEndOfSession(bool hold);
  // Lets the end of the session go again however the run ends.
  class SessionHold;

  engine::UpdateSteps& steps_;
  UpdateView& view_;
  engine::RunMode mode_;
  std::vector<std::string> failed_steps_;
  bool holding_session_ = false;
};

}  // namespace app

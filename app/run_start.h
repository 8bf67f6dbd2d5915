#pragma once

#include <optional>
#include <string>

#include "engine/run_lock.h"

namespace app {

// Why a run may not start. The run log has it already; the run says `text` (on stderr after
// "VexaUpdate: ", or in its error box) and, without a window, ends with `exit_code`.
struct StartRefusal {
  std::string text;
  int exit_code;
};

// The start every run in a program folder shares (a run without a window, the window's, a
// rollback): the folder's lock is taken and held for as long as this lives, then the work folders
// are checked. A run that cannot take the lock (another updater holds it, or it cannot be taken
// at all) or finds a work folder unsafe touches nothing else: it says Refusal() and ends.
class RunStart {
 public:
  explicit RunStart(const std::string& program_folder);

  // Nothing when the run may go on.
  const std::optional<StartRefusal>& Refusal() const { return refusal_; }

  // Removes the temporary copies a killed run left, now that no other updater can be writing one.
  // Only when the run may go on, and only for a run that updates: a rollback leaves them.
  void RemoveStaleTemporaries() const;

 private:
  std::string program_folder_;
  engine::RunLock lock_;
  std::optional<StartRefusal> refusal_;
};

// For a run without a window: when the run may not start, says why on stderr and gives the exit
// code to end with (kExitAnotherUpdate when another updater holds the folder, else kExitError).
std::optional<int> RefusedOnStderr(const RunStart& start);

}  // namespace app

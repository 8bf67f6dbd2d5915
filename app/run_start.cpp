#include "app/run_start.h"

#include <chrono>
#include <iostream>

#include "app/exit_codes.h"
#include "engine/files/stale_temporaries.h"
#include "engine/run_log.h"
#include "engine/work_folders.h"

namespace app {

RunStart::RunStart(const std::string& program_folder) : program_folder_(program_folder), lock_(program_folder) {
  if (!lock_.Held()) {
    // Logged before it is said: a window's error box may stay open for long, and a scheduled
    // run ends unseen.
    engine::AppendRunLogEntry(program_folder_, std::chrono::system_clock::now(), engine::LockRefusalLogEntry(lock_));
    refusal_ = StartRefusal{lock_.RefusalText(), lock_.HeldByAnother() ? kExitAnotherUpdate : kExitError};
    return;
  }
  // The refusal itself goes to the run log there.
  if (engine::WorkFoldersRefused(program_folder_)) refusal_ = StartRefusal{engine::kWorkFolderRefused, kExitError};
}

void RunStart::RemoveStaleTemporaries() const { engine::RemoveStaleTemporaries(program_folder_); }

std::optional<int> RefusedOnStderr(const RunStart& start) {
  const std::optional<StartRefusal>& refusal = start.Refusal();
  if (!refusal) return std::nullopt;
  std::cerr << "VexaUpdate: " << refusal->text << std::endl;
  return refusal->exit_code;
}

}  // namespace app

#include "app/button_run.h"

#include <chrono>
#include <exception>
#include <optional>

#include "app/update_run.h"
#include "engine/files/stale_temporaries.h"
#include "engine/run_lock.h"
#include "engine/run_log.h"
#include "engine/work_folders.h"

namespace app {
void RunFromWindow(engine::UpdateSteps& steps, UpdateView& view, RunKind kind,
                   const std::function<void(const std::string&)>& show_error, const std::string& program_folder) {
  try {
    std::optional<engine::RunLock> lock;
    if (!program_folder.empty()) {
      lock.emplace(program_folder);
      if (!lock->Held()) {
        engine::AppendRunLogEntry(program_folder, std::chrono::system_clock::now(), engine::LockRefusalLogEntry(*lock));
        show_error(lock->RefusalText());
        return;
      }
      if (engine::WorkFoldersRefused(program_folder)) {
        show_error(engine::kWorkFolderRefused);
        return;
      }
      engine::RemoveStaleTemporaries(program_folder);
    }
    UpdateRun run(steps, view, engine::RunMode::kWindow);
    if (kind == RunKind::kFull) {
      run.Full();
    } else {
      run.Quick();
    }
  } catch (const std::exception& e) {
    show_error(e.what());
  } catch (...) {
    show_error("Unknown error");
  }
}

}  // namespace app

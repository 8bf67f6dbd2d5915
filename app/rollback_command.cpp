#include "app/rollback_command.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <optional>

#include "app/headless_runner.h"
#include "app/run_start.h"
#include "base/text.h"
#include "engine/apply/replacement_journal.h"
#include "engine/apply/rollback_text.h"
#include "engine/installed_version.h"
#include "engine/program_folder.h"
#include "engine/run_log.h"
#include "engine/work_names.h"
#include "platform/paths.h"

namespace app {

int RollBackLastUpdate() {
  try {
    const std::string folder = engine::ProgramFolder();
    // Held until the rollback ends; the temporaries a killed run left stay for the next update.
    const RunStart start(folder);
    if (const std::optional<int> refused = RefusedOnStderr(start)) return *refused;
    engine::ReplacementJournal journal(folder);
    if (journal.State() == engine::JournalState::kNone) {
      std::cerr << "VexaUpdate: nothing to roll back: no update journal in " << journal.Folder() << std::endl;
      return kExitError;
    }
    const engine::RollbackOutcome r = journal.RollBack();
    journal.RemoveSetAside();
    const std::string texto = engine::RollbackText(r);
    // The installed files are no longer the last package's: no delta is asked from its version.
    engine::ForgetInstalledVersion(folder + engine::kNewFolderName + platform::kPathDelim);
    if (r.Complete()) {
      std::cout << texto << std::endl;
    } else {
      std::cerr << "VexaUpdate: " << texto << std::endl;
    }
    // Files left because the product changed them are left on purpose: the rollback is done, and
    // the run log names them as it names those that could not be put back.
    if (!r.Complete() || !r.left_changed.empty()) {
      engine::AppendRunLogEntry(folder, std::chrono::system_clock::now(),
                                "Falha(21) ReverteAtualizacao" + std::string(base::kCrLf) + texto);
    }
    return r.Complete() ? kExitFinished : kExitRollbackIncomplete;
  } catch (const std::exception& e) {
    std::cerr << "VexaUpdate: " << e.what() << std::endl;
    return kExitError;
  }
}

}  // namespace app

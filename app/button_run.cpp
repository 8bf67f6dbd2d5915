/*
 * Carries one button press through the start checks, if a folder is given, and then the chosen
 * run, handing refusals and exceptions to show_error as text.
 */
#include "app/button_run.h"

#include <exception>
#include <optional>

#include "app/run_start.h"
#include "app/update_run.h"

namespace app {
void RunFromWindow(engine::UpdateSteps& steps, UpdateView& view, RunKind kind,
                   const std::function<void(const std::string&)>& show_error, const std::string& program_folder) {
  try {
    // Declared outside the if so that the lock outlives that block; locals die in reverse order,
    // so `run` goes first.
    std::optional<RunStart> start;
    if (!program_folder.empty()) {
      start.emplace(program_folder);
      if (start->Refusal()) {
        show_error(start->Refusal()->text);
        return;
      }
      start->RemoveStaleTemporaries();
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

#include "app/button_run.h"

#include <exception>

#include "app/update_run.h"

namespace app {
void RunFromWindow(engine::UpdateSteps& steps, UpdateView& view, RunKind kind,
                   const std::function<void(const std::string&)>& show_error) {
  try {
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

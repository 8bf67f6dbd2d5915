/*
 * Runs one full or quick update and hands the text of an exception that ends it to show_error.
 */
#include "app/window_run.h"

#include <exception>

#include "app/run_sequence.h"

namespace app {
namespace {
constexpr std::uint8_t kModoWindow = 0;
}

void RunFromWindow(engine::UpdateSteps& steps, UpdateView& view, RunKind kind,
                   const std::function<void(const std::string&)>& show_error) {
  try {
    UpdateRun run(steps, view, kModoWindow);
    if (kind == RunKind::kFull) {
      run.Full();
    } else {
      run.Quick();
    }
  } catch (const std::exception& e) {
    // The run is already unwound here, so its hold on the session is released before the error
    // shows.
    show_error(e.what());
  } catch (...) {
    show_error("Unknown error");
  }
}

}  // namespace app

#pragma once

#include <functional>
#include <string>

#include "app/command_line.h"
#include "app/update_view.h"
#include "engine/update_steps.h"

namespace app {

// One run started by a window's button. An error ends the run where it is and its text goes to
// show_error: no exception may leave a toolkit's event handler, and the window stays open.
void RunFromWindow(engine::UpdateSteps& steps, UpdateView& view, RunKind kind,
                   const std::function<void(const std::string&)>& show_error);

}  // namespace app

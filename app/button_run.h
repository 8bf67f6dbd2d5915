#pragma once

#include <functional>
#include <string>

#include "app/command_line.h"
#include "app/update_view.h"
#include "engine/update_steps.h"

namespace app {

// One run started by a window's button. An error ends the run where it is and its text goes to
// show_error: no exception may leave a toolkit's event handler, and the window stays open.
// With a program folder the run holds that folder's lock from before its first step to its end,
// and first removes the copies a killed run left there; a run that cannot take the lock does
// nothing, shows why and leaves one run-log entry. The window holds the folder for its runs only,
// so that one left open afterwards does not stop a scheduled run. Without a folder (a view
// tested on its own) no lock is taken.
void RunFromWindow(engine::UpdateSteps& steps, UpdateView& view, RunKind kind,
                   const std::function<void(const std::string&)>& show_error, const std::string& program_folder = {});

}  // namespace app

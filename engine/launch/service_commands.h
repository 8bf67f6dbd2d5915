#pragma once

#include "engine/update_steps.h"
#include "platform/process.h"

namespace engine {

inline constexpr const char* kServiceName = "svcVexaUpdate";
inline constexpr const char* kServiceExecutable = "VexaUpdatesvc.exe";

// "NET STOP svcVexaUpdate", hidden, waited for, with no owner window.
void LaunchStopCommand(UpdateSteps& steps);

// End the service's process, stop it, unregister and register its executable in both command
// forms, start it, and open the backup tool without waiting. Each launch waits for the one before;
// none is skipped when an earlier one failed.
void RunServiceSequence(UpdateSteps& steps, platform::WindowHandle main_window);

}  // namespace engine

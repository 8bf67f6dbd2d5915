#pragma once

namespace platform {

// A window program started from a console writes its text output there (Windows programs of the
// window subsystem start without one); elsewhere nothing to do.
void UseParentConsole();

}  // namespace platform

#pragma once

namespace app {

// Creates the engine and the update window and runs the message loop until the window closes.
int RunWindow(int argc, char** argv);

}  // namespace app

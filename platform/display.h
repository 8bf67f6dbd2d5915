#pragma once

namespace platform {

// Whether a window can be shown at all: on Linux a graphical session (an X or Wayland display)
// must be named in the environment, or the toolkit dies while starting; Windows always has one.
bool DisplayAvailable();

}  // namespace platform

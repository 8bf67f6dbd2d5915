/*
 * Takes a display as available when either variable is set and not empty; no connection is tried.
 */
#include "platform/display.h"

#include <cstdlib>
#include <initializer_list>

namespace platform {

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace platform

/*
 * Reports a display as available unconditionally, without asking the system.
 */
#include "platform/display.h"

namespace platform {

bool DisplayAvailable() { return true; }

}  // namespace platform

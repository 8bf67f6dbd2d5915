#include "platform/console.h"

namespace platform {

void UseParentConsole() {}

}  // namespace platform

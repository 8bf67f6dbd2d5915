/*
 * Construction and destruction do nothing here: no console state is changed.
 */
#include "platform/console.h"

namespace platform {

ConsoleOutput::ConsoleOutput() = default;
ConsoleOutput::~ConsoleOutput() = default;

}  // namespace platform

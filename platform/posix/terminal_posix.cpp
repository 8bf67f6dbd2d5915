/*
 * Asks isatty about standard output; an error counts as no terminal.
 */
#include <unistd.h>

#include "platform/terminal.h"

namespace platform {

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace platform

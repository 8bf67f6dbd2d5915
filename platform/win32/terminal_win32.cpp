#include <io.h>

#include <cstdio>

#include "platform/terminal.h"

namespace platform {

// The C runtime's view of stdout, which is what the program writes through (also once it was
// joined to the parent's console).
bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

}  // namespace platform

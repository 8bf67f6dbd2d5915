#pragma once

namespace platform {

// Whether the program's standard output is a terminal a person watches (not a file or a pipe).
bool StdoutIsTerminal();

}  // namespace platform

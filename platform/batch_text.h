#pragma once

#include <string>

namespace platform {

// The program's UTF-8 text as the system's command interpreter reads a batch file: unchanged on
// POSIX, in the ANSI code page on Windows.
std::string ToBatchFileText(const std::string& utf8);

}  // namespace platform

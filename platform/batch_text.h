#pragma once

#include <string>

namespace platform {

// The program's UTF-8 text as the system's command interpreter reads a batch file: unchanged on
// POSIX; on Windows in the OEM code page, which cmd.exe uses for batch files (850 on Portuguese
// Windows, not the window programs' ANSI 1252). Throws std::runtime_error when a character has no
// exact form there: a look-alike would make a command miss its file.
std::string ToBatchFileText(const std::string& utf8);

// An existing file's path as a batch file should name it: unchanged when the OEM code page holds
// every character, else its short (8.3) form, which is plain ASCII where the volume keeps short
// names. Unchanged on POSIX.
std::string BatchFilePath(const std::string& path);

}  // namespace platform

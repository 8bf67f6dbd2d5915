#pragma once

#include <string>

namespace platform {

// Gives a file written from a delta the permission bits an extraction would have given it, where
// the system has such bits (POSIX; nothing to do on Windows): those of `like`, the earlier release's
// file at the same place, when it is a regular file; else executable (0755) for a program (an ELF
// image or a script that starts with "#!") and 0644 for anything else.
void GiveProgramMode(const std::string& file, const std::string& like);

}  // namespace platform

#pragma once

#include <string>

namespace platform {

// Lets only those who run the updater read and change the file: SYSTEM and the Administrators
// (a protected ACL, nothing inherited from the folder) on Windows, where the updater always runs
// elevated; its owner (mode 600) on POSIX. False when the system refuses.
bool RestrictToAdministrators(const std::string& path);

}  // namespace platform

#pragma once

#include <string>
#include <vector>

#include "platform/file_hold.h"

namespace engine {

// Holds the carried 7-Zip files in the program folder against change (where the system can) for
// as long as the result lives: checked and then held, a file cannot be swapped before it runs.
std::vector<platform::FileHold> HoldCarried7Zip(const std::string& folder);

// Why the carried 7-Zip files in the program folder (which ends with a delimiter) may not run:
// empty when each one matches the SHA-256 that the build recorded for the file it embedded, or
// when this program carries no 7-Zip. The folder is often writable by every user while the updater
// runs elevated, so a file swapped after it was written must not be run.
std::string Carried7ZipProblem(const std::string& folder);

}  // namespace engine

#pragma once

#include <string>

namespace engine {

// Removes the temporary copies that a run killed while writing left anywhere below the program
// folder. Only called while the run lock is held, when no other updater can be writing one.
// Returns how many were removed.
int RemoveStaleTemporaries(const std::string& program_folder);

}  // namespace engine

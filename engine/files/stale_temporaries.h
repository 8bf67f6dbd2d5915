#pragma once

#include <string>

namespace engine {

// Removes the temporary copies that a run killed while writing left where the updater writes: the
// work folders, the program folder's own files and the folders the last extracted package places
// files in (the product's data folders are not listed). Only called while the run lock is held,
// when no other updater can be writing one. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& program_folder);

}  // namespace engine

#pragma once

#include <string>
#include <vector>

namespace engine {

// The installation backup's filters, as the product lists them: the extensions of the files it
// copies, and the words of the folders it leaves out (the updater's own work folders among them).
// The benchmark catalogues with the same lists, so that it times what a run does.
extern const std::vector<std::string> kBackupExtensions;
extern const std::vector<std::string> kFoldersLeftOutOfBackup;

}  // namespace engine

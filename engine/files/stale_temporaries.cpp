#include "engine/files/stale_temporaries.h"

#include <set>

#include "base/text.h"
#include "engine/work_names.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace engine {
namespace {

// The work folders, where the download, the extraction, the backup and the journal write.

int RemoveFrom(const std::vector<std::string>& paths) {
  int removed = 0;
  for (const std::string& path : paths) {
    if (platform::IsTemporaryName(base::FileNamePart(path)) && platform::RemoveFile(path)) ++removed;
  }
  return removed;
}

}  // namespace

int RemoveStaleTemporaries(const std::string& program_folder) {
  const std::string delim(1, platform::kPathDelim);
  int removed = 0;
  for (const char* work : kWorkFolders) {
    removed += RemoveFrom(platform::ListFilesBelow(program_folder + work + delim, true));
  }
  // The replacement writes beside the files the package places: the program folder itself and the
  // folders the extracted package has. The product's data folders, often large, are not listed.
  const std::string package = program_folder + kTempFolderName + delim + kPackageTopFolder + delim;
  std::set<std::string> folders{program_folder};
  for (const platform::FolderFiles& listed : platform::ListFilesByFolder(package, false)) {
    if (listed.names.empty() || listed.folder.size() < package.size()) continue;
    folders.insert(program_folder + listed.folder.substr(package.size()));
  }
  for (const std::string& folder : folders) removed += RemoveFrom(platform::ListFilesIn(folder));
  return removed;
}

}  // namespace engine

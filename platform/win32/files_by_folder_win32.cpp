#include "platform/files.h"

namespace platform {

// Windows lists whole paths (files_win32.cpp); they are grouped by folder here, the listing's
// order kept.
std::vector<FolderFiles> ListFilesByFolder(const std::string& folder, bool every_link,
                                           std::vector<std::string>* unreadable_folders) {
  std::vector<FolderFiles> out;
  for (std::string& path : ListFilesBelow(folder, every_link, unreadable_folders)) {
    const std::size_t last = path.find_last_of("\\/");
    const std::size_t cut = last == std::string::npos ? 0 : last + 1;
    if (out.empty() || out.back().folder.size() != cut || path.compare(0, cut, out.back().folder) != 0) {
      out.push_back(FolderFiles{path.substr(0, cut), {}});
    }
    out.back().names.push_back(path.substr(cut));
  }
  return out;
}

}  // namespace platform

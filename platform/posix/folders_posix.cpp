#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/own_files.h"
#include "platform/paths.h"

namespace platform {

bool EmptyFolder(const std::string& folder) {
  // A start folder that is a link is not emptied: what it leads to is not ours.
  if (KindOf(folder) != PathKind::kFolder) return false;
  std::error_code ec;
  bool whole = true;
  std::filesystem::directory_iterator entries(PathFromUtf8(folder), ec);
  if (ec) return false;
  for (const std::filesystem::directory_entry& entry : entries) {
    // remove_all removes a link itself, never what it leads to.
    std::filesystem::remove_all(entry.path(), ec);
    if (ec) whole = false;
  }
  return whole;
}

bool RegularFileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(PathFromUtf8(path), ec);
}

}  // namespace platform

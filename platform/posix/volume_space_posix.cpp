#include <sys/statvfs.h>

#include "platform/volume_space.h"

namespace platform {

std::optional<std::uint64_t> FreeSpaceOfVolume(const std::string& folder) {
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
  // f_bavail leaves out the blocks kept for root, which a root run could still use; counting
  // without them errs on the side of refusing.
  return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

}  // namespace platform

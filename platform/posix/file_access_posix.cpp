#include <sys/stat.h>
#include <sys/vfs.h>

#include "platform/file_access.h"

namespace platform {
namespace {

// statfs's f_type of the file systems whose modes a mount option fixes for every file.
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;

}  // namespace

bool RestrictToAdministrators(const std::string& path) { return chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0; }

bool VolumeKeepsAccessRights(const std::string& path) {
  struct statfs volume {};
  if (::statfs(path.c_str(), &volume) != 0) return true;
  const long type = static_cast<long>(volume.f_type);
  return type != kMsdosMagic && type != kExfatMagic;
}

}  // namespace platform

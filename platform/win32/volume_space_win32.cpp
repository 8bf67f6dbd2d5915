#include <windows.h>

#include "platform/volume_space.h"
#include "platform/win32/utf16.h"

namespace platform {

std::optional<std::uint64_t> FreeSpaceOfVolume(const std::string& folder) {
  ULARGE_INTEGER available{};
  // The bytes available to this user, quotas included.
  if (!GetDiskFreeSpaceExW(win32::WidePath(folder).c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace platform

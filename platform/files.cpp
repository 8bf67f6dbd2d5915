#include "platform/files.h"

#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace platform {

bool RegularFileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(PathFromUtf8(path), ec);
}

}  // namespace platform

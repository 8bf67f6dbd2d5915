#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/system_info.h"

namespace platform {

std::optional<std::string> SystemComputerName(std::size_t buffer_chars) {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  std::string result(name);
  // Like GetComputerNameA, a name that does not fit with its null is a failure, not a truncation.
  if (result.size() + 1 > buffer_chars) return std::nullopt;
  return result;
}

std::string EnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace platform

namespace platform {

void SetEnvironmentValue(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace platform

#include "platform/files.h"

#include "platform/temporary_name.h"

namespace platform {

bool IsTemporaryName(std::string_view file_name) {
  if (file_name.size() != kTemporaryNameLength || !file_name.starts_with(kTemporaryPrefix) ||
      !file_name.ends_with(kTemporarySuffix)) {
    return false;
  }
  const std::string_view unique = file_name.substr(std::string_view(kTemporaryPrefix).size(), kTemporaryUniqueLength);
  for (char c : unique) {
    const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alphanumeric) return false;
  }
  return true;
}

}  // namespace platform

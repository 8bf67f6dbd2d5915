/*
 * Recognises temporary copies by name, lists one folder's regular files and compares a file with
 * bytes in memory. The functions share no state, so they can be called in any order. Paths are
 * UTF-8 outside and converted for the std::filesystem calls.
 */
#include "platform/files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/paths.h"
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

std::vector<std::string> ListFilesIn(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code ec;
  std::filesystem::directory_iterator entries(PathFromUtf8(folder), ec);
  if (ec) return paths;
  for (const std::filesystem::directory_entry& entry : entries) {
    // Looks at the entry itself without following it, so a link to a regular file is left out.
    const std::filesystem::file_type type = entry.symlink_status(ec).type();
    if (ec || type != std::filesystem::file_type::regular) continue;
    paths.push_back(Utf8FromPath(entry.path()));
  }
  return paths;
}

bool FileHolds(const std::string& path, std::string_view bytes) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(PathFromUtf8(path), ec);
  if (ec || size != bytes.size()) return false;
  const OwnedFile file = OpenFile(path, "rb");
  if (!file) return false;
  constexpr std::size_t kBlock = 1 << 20;
  const auto block = std::make_unique<char[]>(kBlock);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::fread(block.get(), 1, std::min(kBlock, bytes.size() - at), file.get());
    // A short read only advances by n; 0 means an early end or a read error, so a file that shrank
    // cannot loop for ever.
    if (n == 0 || std::memcmp(block.get(), bytes.data() + at, n) != 0) return false;
    at += n;
  }
  // One more read must find the end, which catches a file that grew after its size was taken.
  return std::fgetc(file.get()) == EOF;
}

}  // namespace platform

#include "trust/version_floor.h"

#include <charconv>
#include <stdexcept>

#include "platform/own_files.h"

namespace trust {
namespace {

constexpr const char* kPrefix = "version=";
// A whole record is one short line; anything longer is not one.
constexpr std::size_t kMaxRecordBytes = 64;

}  // namespace

std::optional<std::int32_t> HighestVerifiedVersion(const std::string& download_folder) {
  const std::string path = download_folder + kVersionFloorFileName;
  std::string text;
  // Read as a regular file of its own, never through a link, and only as long as a record can be.
  const platform::OwnRead read = platform::ReadOwnFile(path, kMaxRecordBytes, text);
  if (read == platform::OwnRead::kMissing) return std::nullopt;
  const std::string problem = "\"" + path + "\" is not a record of the highest version verified";
  if (read != platform::OwnRead::kRead || !text.starts_with(kPrefix) || !text.ends_with("\r\n")) {
    throw std::runtime_error(problem);
  }
  const char* first = text.data() + std::string_view(kPrefix).size();
  const char* last = text.data() + text.size() - 2;
  std::int32_t version = 0;
  const auto [end, ec] = std::from_chars(first, last, version);
  if (ec != std::errc() || end != last || version <= 0) throw std::runtime_error(problem);
  return version;
}

void RecordVerifiedVersion(const std::string& download_folder, std::int32_t version) {
  const std::optional<std::int32_t> highest = HighestVerifiedVersion(download_folder);
  if (highest && *highest >= version) return;
  const std::string path = download_folder + kVersionFloorFileName;
  const std::string text = kPrefix + std::to_string(version) + "\r\n";
  if (!platform::WriteOwnFileWhole(path, text)) throw std::runtime_error("cannot write " + path);
}

}  // namespace trust

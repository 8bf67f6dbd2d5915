#include "trust/version_floor.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "platform/file_placement.h"
#include "platform/files.h"

namespace trust {
namespace {

constexpr const char* kPrefix = "version=";
// A whole record is one short line; anything longer is not one.
constexpr std::size_t kMaxRecordBytes = 64;

}  // namespace

std::optional<std::int32_t> HighestVerifiedVersion(const std::string& download_folder) {
  const std::string path = download_folder + kVersionFloorFileName;
  if (!platform::FileExists(path)) return std::nullopt;
  const std::string problem = "\"" + path + "\" is not a record of the highest version verified";
  if (!platform::RegularFileExists(path)) throw std::runtime_error(problem);
  const platform::OwnedFile file = platform::OpenFile(path, "rb");
  if (!file) throw std::runtime_error("cannot read " + path);
  char buf[kMaxRecordBytes + 1];
  const std::size_t n = std::fread(buf, 1, sizeof buf, file.get());
  const std::string text(buf, n);
  if (n > kMaxRecordBytes || !text.starts_with(kPrefix) || !text.ends_with("\r\n")) throw std::runtime_error(problem);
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
  const std::string temporary = path + ".new";
  const std::string text = kPrefix + std::to_string(version) + "\r\n";
  {
    platform::OwnedFile file = platform::OpenFile(temporary, "wb");
    const bool written = file && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // Closed first: Windows deletes no open file.
    if (!file.Close() || !written || !platform::FlushFile(temporary)) {
      platform::RemoveFile(temporary);
      throw std::runtime_error("cannot write " + path);
    }
  }
  if (!platform::RenameReplacing(temporary, path)) {
    platform::RemoveFile(temporary);
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace trust

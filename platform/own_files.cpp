#include "platform/own_files.h"

#include <cstdio>
#include <random>
#include <string>

#include "platform/file_placement.h"
#include "platform/files.h"
#include "platform/open_file_size.h"

namespace platform {
namespace {

OwnRead Refused(std::string& bytes, std::string* why, const std::string& reason) {
  bytes.clear();
  if (why != nullptr) *why = reason;
  return OwnRead::kRefused;
}

}  // namespace

OwnRead ReadOwnFile(const std::string& path, std::uint64_t max_bytes, std::string& bytes, std::string* why) {
  bytes.clear();
  const OwnedFile file = OpenOwnFile(path, OwnOpen::kRead, why);
  if (!file) return KindOf(path) == PathKind::kMissing ? OwnRead::kMissing : OwnRead::kRefused;
  const std::string too_large = "it is larger than " + std::to_string(max_bytes) + " bytes";
  std::uint64_t size = 0;
  if (!SizeOfOpenFile(file.get(), size) || size > max_bytes) return Refused(bytes, why, too_large);
  bytes.reserve(static_cast<std::size_t>(size));
  char block[8192];
  // Bounded again while reading: the file may grow meanwhile.
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, file.get())) > 0;) {
    if (bytes.size() + n > max_bytes) return Refused(bytes, why, too_large);
    bytes.append(block, n);
  }
  if (std::ferror(file.get()) != 0) return Refused(bytes, why, "it cannot be read");
  return OwnRead::kRead;
}

std::string OwnFileBeside(const std::string& path) { return path + ".new"; }

bool WriteOwnFileWhole(const std::string& path, const std::string& text, std::string* why) {
  const std::string temporary = OwnFileBeside(path);
  bool written = false;
  {
    OwnedFile file = OpenOwnFile(temporary, OwnOpen::kWrite, why);
    // What was refused at the name is not this program's to delete: left as it was found.
    if (!file) return false;
    written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // Closed before anything else: Windows neither flushes by name nor deletes a file held open.
    written = file.Close() && written;
  }
  if (written && FlushFile(temporary) && RenameReplacing(temporary, path)) return true;
  RemoveFile(temporary);
  return false;
}

std::string PlantedAsideName(const std::string& path, unsigned attempt) {
  if (attempt <= kOrderedAsideNames) return path + ".planted-" + std::to_string(attempt);
  std::random_device random;
  return path + ".planted-" + std::to_string(kOrderedAsideNames + 1 + random() % 1000000000u);
}

}  // namespace platform

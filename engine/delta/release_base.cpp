#include "engine/delta/release_base.h"

#include <algorithm>
#include <cstdio>

#include "engine/delta/delta_file.h"
#include "platform/open_file_size.h"
#include "platform/own_files.h"
#include "platform/paths.h"
#include "trust/file_sha256.h"

namespace engine {

std::vector<std::string> BaseCandidates(const std::string& kept_release, const std::string& installed,
                                        const std::string& manifest_path) {
  std::string below = manifest_path;
  std::replace(below.begin(), below.end(), '/', platform::kPathDelim);
  std::vector<std::string> candidates;
  for (const std::string* root : {&kept_release, &installed}) {
    if (root->empty()) continue;
    std::string candidate = *root + below;
    if (platform::NoLinkBelow(*root, candidate)) candidates.push_back(std::move(candidate));
  }
  return candidates;
}

platform::OwnedFile OpenBase(const std::string& candidate, std::int64_t size) {
  platform::OwnedFile file = platform::OpenOwnFile(candidate, platform::OwnOpen::kRead);
  std::uint64_t found = 0;
  if (!file || !platform::SizeOfOpenFile(file.get(), found) || found != static_cast<std::uint64_t>(size)) return {};
  return file;
}

std::optional<std::string> ReadPatchBase(const std::string& candidate, const std::string& sha256,
                                         const std::function<void()>& after_each_step) {
  const platform::OwnedFile file = platform::OpenOwnFile(candidate, platform::OwnOpen::kRead);
  std::uint64_t size = 0;
  if (!file || !platform::SizeOfOpenFile(file.get(), size) || size > kMaxPatchWindowBytes) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  trust::RunningSha256 digest;
  std::string block(static_cast<std::size_t>(kDeltaStepBytes), '\0');
  // Bounded again while reading: the file may grow meanwhile.
  for (std::size_t n; (n = std::fread(block.data(), 1, block.size(), file.get())) > 0;) {
    if (bytes.size() + n > static_cast<std::uint64_t>(kMaxPatchWindowBytes)) return std::nullopt;
    bytes.append(block.data(), n);
    digest.Update(block.data(), n);
    if (after_each_step) after_each_step();
  }
  if (std::ferror(file.get()) || digest.HexSoFar() != sha256) return std::nullopt;
  return bytes;
}

}  // namespace engine

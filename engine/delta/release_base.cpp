/*
 * Finds and opens files of an earlier release from which a new one can be rebuilt. Candidates are
 * listed first, then opened either as a stream of the right size or read whole into memory with
 * their digest checked. Failure is an empty result instead of an exception, so a caller can go on
 * to the next candidate. Each path is checked for links below its root when listed and again
 * around its opening.
 */
#include "engine/delta/release_base.h"

#include <algorithm>
#include <cstdio>

#include "engine/delta/delta_file.h"
#include "platform/open_file_size.h"
#include "platform/own_files.h"
#include "platform/paths.h"
#include "trust/file_sha256.h"

namespace engine {

namespace {

// Opened, then its way looked at again: a folder swapped for a link between the first look and
// the open is caught by the second.
platform::OwnedFile OpenBelow(const std::string& root, const std::string& candidate) {
  if (!platform::NoLinkBelow(root, candidate)) return {};
  platform::OwnedFile file = platform::OpenOwnFile(candidate, platform::OwnOpen::kRead);
  if (!file || !platform::NoLinkBelow(root, candidate)) return {};
  return file;
}

}  // namespace

std::string CheckedFrom(const std::string& program_folder, const std::string& work_folder) {
  // A work folder inside the program folder is checked from the program folder down, so the
  // folders between them are covered too: "C:\App\" and "C:\App\work\" give "C:\App\". The closing
  // delimiter matters, as "C:\App" would also match "C:\App2\".
  return work_folder.size() > program_folder.size() && work_folder.starts_with(program_folder) ? program_folder
                                                                                               : work_folder;
}

std::vector<BaseCandidate> BaseCandidates(const BelowRoot& kept_release, const BelowRoot& installed,
                                          const std::string& manifest_path) {
  std::string below = manifest_path;
  std::replace(below.begin(), below.end(), '/', platform::kPathDelim);
  std::vector<BaseCandidate> candidates;
  // The kept release comes first in the result, ahead of the installed files; an empty folder name
  // means that source is not there to use.
  for (const BelowRoot* folder : {&kept_release, &installed}) {
    if (folder->folder.empty()) continue;
    // Joined without a delimiter, so folder must already end with one.
    BaseCandidate candidate{folder->root, folder->folder + below};
    if (platform::NoLinkBelow(candidate.root, candidate.path)) candidates.push_back(std::move(candidate));
  }
  return candidates;
}

platform::OwnedFile OpenBase(const std::string& root, const std::string& candidate, std::int64_t size) {
  platform::OwnedFile file = OpenBelow(root, candidate);
  std::uint64_t found = 0;
  // Only the size is compared; the contents are not hashed here, so a file returned may still
  // differ from the one wanted.
  if (!file || !platform::SizeOfOpenFile(file.get(), found) || found != static_cast<std::uint64_t>(size)) return {};
  return file;
}

std::optional<std::string> ReadPatchBase(const std::string& root, const std::string& candidate,
                                         const std::string& sha256, const std::function<void()>& after_each_step) {
  const platform::OwnedFile file = OpenBelow(root, candidate);
  std::uint64_t size = 0;
  // The size is bounded before the reserve below, which would otherwise ask for as much memory as
  // the file claims.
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
  // The digest covers exactly the bytes collected, so what is returned is what was checked. An
  // empty file with the right digest gives an empty string, not nullopt.
  if (std::ferror(file.get()) || digest.HexSoFar() != sha256) return std::nullopt;
  return bytes;
}

}  // namespace engine

#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

// A delta ("VexaDelta 2") carries a release as the changes from an earlier one: a text manifest of
// every file and folder of the new release, then the data of the files that are not taken as they
// are from the earlier release, concatenated in manifest order:
//
//   VexaDelta 2
//   from=<F>
//   version=<V>
//   files=<N>
//   <kind> <mode> <size> <sha256> <base-sha256> <data-length> <path>     (N lines)
//   end
//   <data>
//
// kind is "folder", "same" (the earlier release's file as it is), "whole" (the data is the file)
// or "patch" (the data is one zstd frame made with the earlier file as its prefix dictionary).
// mode is the entry's permission bits as the package holds them, three octal digits ("644"): what
// 7-Zip gives the file it extracts, so that a rebuilt file gets the same. ("VexaDelta 1" had no
// mode, so its files could not get the package's; it is refused and the package fetched.)

// A delta that is not used, and why: what is wrong and where (line, path). The full package is
// fetched instead.
class DeltaRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DeltaEntry {
  enum class Kind { kFolder, kSame, kWhole, kPatch } kind = Kind::kFolder;
  std::string path;   // "/"-separated as in the file
  unsigned mode = 0;  // permission bits, 0 to 0777
  std::int64_t size = 0;
  std::string sha256, base_sha256;  // lower-case hexadecimal; empty where the file has "-"
  std::int64_t data_offset = 0;     // where its data starts in the delta file
  std::int64_t data_length = 0;
  int line = 0;  // its line in the delta file, for messages
};

struct DeltaManifest {
  std::int32_t from = 0, version = 0;
  std::vector<DeltaEntry> entries;
};

inline constexpr char kDeltaMagic[] = "VexaDelta 2\n";
inline constexpr std::size_t kMaxDeltaEntries = 1'000'000;
inline constexpr std::int64_t kMaxDeltaManifestBytes = std::int64_t{64} << 20;
// The largest window a patch may need, and so the largest earlier file one is made against: a
// larger file travels whole.
inline constexpr std::int64_t kMaxPatchWindowBytes = std::int64_t{512} << 20;
// The most bytes a rebuild reads or writes between two calls of its after_each_step.
inline constexpr std::int64_t kDeltaStepBytes = std::int64_t{1} << 20;

// True when a transfer's first n bytes may be a delta: they begin with the magic, or, fewer than
// the magic, agree with its start.
bool StartsLikeDelta(const char* data, std::size_t n);

// Reads and checks the manifest of the delta file at delta_path, made from expected_from to
// expected_version. Its data must add up to the rest of the file exactly. Throws DeltaRefused.
DeltaManifest ReadDeltaManifest(const std::string& delta_path, std::int32_t expected_from,
                                std::int32_t expected_version);

}  // namespace engine

/*
 * Rebuilds a release folder from a delta file that is read once, front to back. RebuildRelease
 * makes and empties the target, then hands the manifest's entries in order to one Rebuild, which
 * holds the open delta and its read position. A file's bytes come from the delta, from an earlier
 * copy, or from a patch applied to one, and are then checked against the manifest. Entries must
 * come in the order of their data, as the reader cannot go back. A DeltaRefused thrown on the way
 * gets the delta's path added and, for an entry, its manifest line.
 */
#include "engine/delta/release_rebuild.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "engine/delta/rebuilt_file.h"
#include "engine/delta/release_base.h"
#include "engine/delta/zstd_patch.h"
#include "platform/files.h"
#include "platform/own_files.h"
#include "platform/paths.h"
#include "platform/program_mode.h"
#include "platform/temporary_name.h"

namespace engine {
namespace {

// Manifest paths use '/', while Entry looks for the last native delimiter to split off the folder.
std::string Native(const std::string& manifest_path) {
  std::string path = manifest_path;
  std::replace(path.begin(), path.end(), '/', platform::kPathDelim);
  return path;
}

// A temporary name of the project's form, unique in the rebuild for each entry: the entry's index
// in base 36 (a manifest holds fewer than 36^6 entries).
std::string TemporaryNameFor(std::size_t index) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string unique(platform::kTemporaryUniqueLength, '0');
  // Digits fill from the right and the zeros in front stay: index 37 ends in "11" (37 % 36 = 1,
  // then 37 / 36 = 1), index 0 is all zeros.
  for (std::size_t i = unique.size(); i-- > 0 && index > 0; index /= 36) unique[i] = kDigits[index % 36];
  return std::string(platform::kTemporaryPrefix) + unique + platform::kTemporarySuffix;
}

// Keeps references to the caller's sources, target and callback, which must outlive it. After a
// refusal at_ may no longer match the stream, so no further entry can be handed to it.
class Rebuild {
 public:
  Rebuild(const std::string& delta_path, const RebuildSources& sources, const BelowRoot& target,
          const std::function<void()>& after_each_step)
      : sources_(sources), root_(target.root), target_(target.folder), step_(after_each_step) {
    std::string why;
    delta_ = platform::OpenOwnFile(delta_path, platform::OwnOpen::kRead, &why);
    if (!delta_) throw DeltaRefused("it cannot be opened: " + why);
  }

  void Entry(const DeltaEntry& entry, std::size_t index) {
    const std::string native = Native(entry.path);
    const std::size_t last = native.rfind(platform::kPathDelim);
    // The delimiter stays on the folder: "bin/x.dll" gives the target plus "bin/", and a path
    // without one gives the target itself, which is already made.
    const std::string folder = target_ + (last == std::string::npos ? std::string() : native.substr(0, last + 1));
    SkipTo(entry.data_offset);
    if (entry.kind == DeltaEntry::Kind::kFolder) return MakeFolder(target_ + native, entry.mode);
    if (folder != target_) MakeFolder(folder, std::nullopt);
    RebuiltFile file(root_, target_ + native, folder + TemporaryNameFor(index));
    switch (entry.kind) {
      case DeltaEntry::Kind::kSame:
        CopyBase(entry, file);
        ++counts_.same;
        break;
      case DeltaEntry::Kind::kWhole:
        if (file.CopyFrom(delta_.get(), entry.data_length, step_) != entry.data_length) {
          throw DeltaRefused("the delta file ends inside its data");
        }
        ++counts_.whole;
        break;
      case DeltaEntry::Kind::kPatch:
        Patch(entry, file);
        ++counts_.patched;
        break;
      case DeltaEntry::Kind::kFolder:
        break;
    }
    // An unchanged file's data, if any, is passed over (a release kept from a delta is checked
    // again as unchanged files only).
    if (entry.kind == DeltaEntry::Kind::kSame) {
      SkipTo(entry.data_offset + entry.data_length);
    } else {
      // CopyFrom and ApplyZstdPatch read these bytes straight from the stream without touching
      // at_. Left out, the next SkipTo would read that many bytes too far.
      at_ += entry.data_length;
    }
    file.Finish(entry.size, entry.sha256, entry.mode);
    ++counts_.files;
    counts_.bytes_written += entry.size;
  }

  // The data ends where the file does, as when its manifest was read.
  void End(const DeltaManifest& manifest) {
    if (manifest.entries.empty()) return;  // nothing read, nothing to end
    const DeltaEntry& last = manifest.entries.back();
    SkipTo(last.data_offset + last.data_length);
    if (std::getc(delta_.get()) != EOF) throw DeltaRefused("bytes follow the data its manifest lists");
  }

  const RebuildCounts& counts() const { return counts_; }

 private:
  // A folder of the release, with the permission bits 7-Zip gives it when the manifest lists it.
  void MakeFolder(const std::string& folder, std::optional<unsigned> mode) {
    // The order matters: links are looked for before anything is created, and again afterwards in
    // case one was put there meanwhile; the mode is given only once the path has proved to be a
    // folder.
    if (!platform::NoLinkBelow(root_, folder) || !platform::CreateFolders(folder) ||
        platform::KindOf(folder) != platform::PathKind::kFolder || !platform::NoLinkBelow(root_, folder) ||
        (mode && !platform::GiveExtractedFolderMode(folder, *mode))) {
      throw DeltaRefused("the folder cannot be made in the rebuilt release");
    }
  }

  // Past the manifest, to the first data; the data of the entries follow one another.
  void SkipTo(std::int64_t offset) {
    // Reads instead of seeking, so a delta that ends too early is noticed here. From 0 to 150000
    // it reads 65536, 65536 and 18928 bytes.
    if (offset < at_) throw DeltaRefused("its data lies before data already read");
    char block[64 * 1024];
    while (at_ < offset) {
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(offset - at_, sizeof block));
      if (std::fread(block, 1, want, delta_.get()) != want) throw DeltaRefused("the delta file ends before its data");
      at_ += static_cast<std::int64_t>(want);
    }
  }

  std::vector<BaseCandidate> Candidates(const DeltaEntry& entry) const {
    return BaseCandidates(sources_.kept_release, sources_.installed, Native(entry.path));
  }

  void CopyBase(const DeltaEntry& entry, RebuiltFile& file) {
    for (const BaseCandidate& candidate : Candidates(entry)) {
      const platform::OwnedFile base = OpenBase(candidate.root, candidate.path, entry.size);
      if (!base) continue;
      // Drops what a candidate before this one wrote: a file of the right size may still turn out
      // to have another SHA-256 once copied.
      file.Restart();
      if (file.CopyFrom(base.get(), -1, step_) == entry.size && file.sha256() == entry.base_sha256) return;
    }
    throw DeltaRefused("no earlier file with SHA-256 " + entry.base_sha256 + " is kept or installed");
  }

  void Patch(const DeltaEntry& entry, RebuiltFile& file) {
    std::optional<std::string> base;
    for (const BaseCandidate& candidate : Candidates(entry)) {
      // The first match ends the search. An empty base file still counts as found, since the
      // optional then holds an empty string.
      if ((base = ReadPatchBase(candidate.root, candidate.path, entry.base_sha256, step_))) break;
    }
    if (!base) throw DeltaRefused("no earlier file with SHA-256 " + entry.base_sha256 + " is kept or installed");
    ApplyZstdPatch(
        delta_.get(), entry.data_length, *base, entry.size,
        [&file](const char* data, std::size_t n) { file.Write(data, n); }, step_);
  }

  const RebuildSources& sources_;
  const std::string& root_;
  const std::string& target_;
  const std::function<void()>& step_;
  platform::OwnedFile delta_;
  std::int64_t at_ = 0;  // where the delta file is read
  RebuildCounts counts_;
};

}  // namespace

RebuildCounts RebuildRelease(const std::string& delta_path, const DeltaManifest& manifest,
                             const RebuildSources& sources, const BelowRoot& target,
                             const std::function<void()>& after_each_step) {
  const std::string& target_folder = target.folder;
  // NoLinkBelow gives no reason of its own, so when it stops the condition below, this text is
  // what the message shows.
  std::string why = platform::kRefusedLink;
  // Looked at right before each use: a folder on its way may have been swapped for a link while
  // the delta was downloaded.
  if (!platform::NoLinkBelow(target.root, target_folder) || !platform::MakeOwnFolder(target_folder, &why)) {
    throw DeltaRefused("The rebuild folder " + target_folder + " cannot be made: " + why);
  }
  // Checked anew because emptying through a link would delete files somewhere else.
  if (!platform::NoLinkBelow(target.root, target_folder) || !platform::EmptyFolder(target_folder)) {
    throw DeltaRefused("The rebuild folder " + target_folder + " cannot be emptied");
  }
  const std::string refused = "The delta " + delta_path + " is refused";
  // An optional, so that opening the delta can fail inside its own try while the object lives on
  // for the loop and End.
  std::optional<Rebuild> rebuild;
  try {
    rebuild.emplace(delta_path, sources, target, after_each_step);
  } catch (const DeltaRefused& e) {
    throw DeltaRefused(refused + ": " + e.what());
  }
  for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
    const DeltaEntry& entry = manifest.entries[i];
    try {
      rebuild->Entry(entry, i);
    } catch (const DeltaRefused& e) {
      throw DeltaRefused(refused + " at line " + std::to_string(entry.line) + " (" + entry.path + "): " + e.what());
    }
    if (after_each_step) after_each_step();
  }
  try {
    rebuild->End(manifest);
  } catch (const DeltaRefused& e) {
    throw DeltaRefused(refused + ": " + e.what());
  }
  return rebuild->counts();
}

}  // namespace engine

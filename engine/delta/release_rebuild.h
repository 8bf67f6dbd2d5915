#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/delta/delta_file.h"

namespace engine {

// Where a delta's unchanged and patched files find the earlier release's file.
struct RebuildSources {
  std::string kept_release;  // the kept extracted copy of the earlier release; ends with the delimiter, may not exist
  std::string installed;     // the program folder; ends with the delimiter
};

struct RebuildCounts {
  std::int64_t files = 0, patched = 0, whole = 0, same = 0, bytes_written = 0;
};

// Rebuilds the release a delta describes into target_folder (ending with the delimiter; made when
// missing, its parent existing, and emptied first), so that it holds exactly the release's files
// and folders, each file checked against the manifest's size and SHA-256. An unchanged or patched
// file is made from the first candidate (kept copy, then installed file) whose SHA-256 is the
// manifest's base. after_each_step is called between blocks, so a window keeps answering.
// Throws DeltaRefused on any failure; the caller then removes target_folder, in which no file
// bears a release's name unless it was checked.
RebuildCounts RebuildRelease(const std::string& delta_path, const DeltaManifest& manifest,
                             const RebuildSources& sources, const std::string& target_folder,
                             const std::function<void()>& after_each_step);

}  // namespace engine

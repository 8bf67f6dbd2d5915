#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/delta/delta_file.h"
#include "engine/delta/release_base.h"

namespace engine {

// Where a delta's unchanged and patched files find the earlier release's file.
struct RebuildSources {
  BelowRoot kept_release;  // the kept extracted copy of the earlier release, which may not exist
  BelowRoot installed;     // the installed release
};

struct RebuildCounts {
  std::int64_t files = 0, patched = 0, whole = 0, same = 0, bytes_written = 0;
};

// Rebuilds the release a delta describes into target.folder (made when missing, its parent
// existing, and emptied first), so that it holds exactly the release's files
// and folders, each file checked against the manifest's size and SHA-256 and given the permission
// bits 7-Zip gives it from the package. An unchanged or patched file is made from the first
// candidate (kept copy, then installed file) whose SHA-256 is the manifest's base. Every folder,
// file and base is used only while no component of it below its root is a link or junction,
// looked at again where it is used: one planted meanwhile refuses the delta. after_each_step is
// called between blocks, so a window keeps answering. Throws DeltaRefused on any failure; the
// caller then removes target.folder, in which no file bears a release's name unless it was
// checked.
RebuildCounts RebuildRelease(const std::string& delta_path, const DeltaManifest& manifest,
                             const RebuildSources& sources, const BelowRoot& target,
                             const std::function<void()>& after_each_step);

}  // namespace engine

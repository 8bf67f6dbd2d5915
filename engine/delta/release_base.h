#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/owned_file.h"

namespace engine {

// A folder of a rebuild and the folder it lies below (or is), from which on nothing that is a link
// or junction is followed: the root is trusted (the program folder, or a work folder the engine
// holds open), what lies below it may have been planted. Both end with the delimiter.
struct BelowRoot {
  std::string root;
  std::string folder;
};

// The root from which on the paths of a work folder are checked: the program folder when the work
// folder is reached by its name in it (a swap of the work folder itself then counts too), the work
// folder itself when it is reached through what the engine holds open (its name no longer
// matters).
std::string CheckedFrom(const std::string& program_folder, const std::string& work_folder);

struct BaseCandidate {
  std::string root;  // as in BelowRoot
  std::string path;
};

// Where the earlier release's file at a manifest path may be, in the order it is looked for: the
// kept extracted copy of that release, then the installed file. A candidate with a link or
// junction on its way below its root (the kept copy's own folder swapped for one included) is
// left out.
std::vector<BaseCandidate> BaseCandidates(const BelowRoot& kept_release, const BelowRoot& installed,
                                          const std::string& manifest_path);

// A candidate opened for reading as a regular file of its own (never a link, FIFO or device),
// when it has `size` bytes and no component of it below root is a link or junction, looked at
// again once it is open; an empty handle otherwise.
platform::OwnedFile OpenBase(const std::string& root, const std::string& candidate, std::int64_t size);

// The candidate's bytes, when it is a regular file of at most the largest patch window whose
// SHA-256 is `sha256`, opened as OpenBase opens it; nothing otherwise. after_each_step is called
// between blocks.
std::optional<std::string> ReadPatchBase(const std::string& root, const std::string& candidate,
                                         const std::string& sha256, const std::function<void()>& after_each_step);

}  // namespace engine

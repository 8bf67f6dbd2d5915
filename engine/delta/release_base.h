#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/owned_file.h"

namespace engine {

// Where the earlier release's file at a manifest path may be, in the order it is looked for: the
// kept extracted copy of that release, then the installed file. Each root ends with the
// delimiter; a candidate reached through a link or junction on the way is left out.
std::vector<std::string> BaseCandidates(const std::string& kept_release, const std::string& installed,
                                        const std::string& manifest_path);

// A candidate opened for reading as a regular file of its own (never a link, FIFO or device),
// when it has `size` bytes; an empty handle otherwise.
platform::OwnedFile OpenBase(const std::string& candidate, std::int64_t size);

// The candidate's bytes, when it is a regular file of at most the largest patch window whose
// SHA-256 is `sha256`; nothing otherwise. after_each_step is called between blocks.
std::optional<std::string> ReadPatchBase(const std::string& candidate, const std::string& sha256,
                                         const std::function<void()>& after_each_step);

}  // namespace engine

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Bytes that the running user may still write on the volume holding the folder; empty when the
// system cannot tell (the folder does not exist, for one).
std::optional<std::uint64_t> FreeSpaceOfVolume(const std::string& folder);

}  // namespace platform

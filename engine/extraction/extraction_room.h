#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace engine {

// The room the package's files take once extracted, from 7-Zip's technical listing ("l -slt"):
// the sizes of its entries, each rounded up to a whole 4 KiB block as a volume stores it. Empty when
// the listing names no entry.
std::optional<std::uint64_t> ExtractedSpace(const std::string& sListagem);

}  // namespace engine

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trust {

// The record, kept in the download folder beside the signature pin, of the highest signed version
// this installation has verified: a signature for an older one (a replayed package) is refused. A
// maker who goes back on purpose publishes the older product as a new, higher version.
inline constexpr const char* kVersionFloorFileName = "versao_verificada.txt";

// The highest version recorded; nothing when none is. Throws std::runtime_error when something is
// there that is not a whole record read as a regular file.
std::optional<std::int32_t> HighestVerifiedVersion(const std::string& download_folder);

// Records the version unless a higher one is recorded already; written beside and renamed over, so
// the record is always whole. Throws std::runtime_error when it cannot be written.
void RecordVerifiedVersion(const std::string& download_folder, std::int32_t version);

}  // namespace trust

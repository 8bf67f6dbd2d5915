#pragma once

#include <optional>
#include <string>

namespace trust {

// The SHA-256 of a file's bytes in lower-case hexadecimal; nothing when it cannot be read.
std::optional<std::string> Sha256HexOfFile(const std::string& path);

}  // namespace trust

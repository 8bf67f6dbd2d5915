#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trust {

// The bytes of a standard Base64 text (with its "=" padding); nothing when the text is not
// valid Base64.
std::optional<std::vector<unsigned char>> DecodeBase64(const std::string& text);

}  // namespace trust

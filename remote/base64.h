#pragma once

#include <string>
#include <string_view>

namespace remote {

// Standard alphabet, "=" padding, no line breaks.
std::string Base64(std::string_view bytes);

}  // namespace remote

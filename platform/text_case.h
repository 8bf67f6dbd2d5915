#pragma once

#include <string>
#include <string_view>

namespace platform {

// The UTF-8 text upper-cased by the system's Unicode rules, letter by letter.
std::string UpperCase(std::string_view text);

}  // namespace platform

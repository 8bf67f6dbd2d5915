#pragma once

#include <string>
#include <vector>

namespace remote {

// The redirect target in an answer's header lines, read the way the maker's updater always read
// it: each line's first colon becomes "=" (unless an "=" comes first), the first line named
// "Location" in any case wins, and its value is trimmed. Empty when there is none.
std::string LocationValue(const std::vector<std::string>& header_lines);

}  // namespace remote

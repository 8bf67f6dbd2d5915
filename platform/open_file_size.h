#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

// The size of the file an open stream reads, as the system tells it now. False when it cannot.
bool SizeOfOpenFile(std::FILE* file, std::uint64_t& size);

}  // namespace platform

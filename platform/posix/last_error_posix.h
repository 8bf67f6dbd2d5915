#pragma once

#include <cstdint>

namespace platform::posix {

// Records the outcome of a failed system call for LastOsError, as Windows keeps its last error.
void RecordErrno(int error);
void RecordOsError(std::uint32_t windows_code);

}  // namespace platform::posix

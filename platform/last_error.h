#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Windows error codes the callers test for; POSIX backends report the nearest equivalent.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorNoMoreFiles = 18;
inline constexpr std::uint32_t kErrorSharingViolation = 32;

struct OsError {
  std::uint32_t code = 0;
  std::string message;  // the system's own text for the code
};

// The error left by the last failed system call of this thread, as a Windows-style code. A
// completed walk over the process list leaves kErrorNoMoreFiles, as it does on Windows.
OsError LastOsError();

}  // namespace platform

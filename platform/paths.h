#pragma once

namespace platform {

// The delimiter this platform's own APIs expect between folder names.
#ifdef _WIN32
inline constexpr char kPathDelim = '\\';
#else
inline constexpr char kPathDelim = '/';
#endif

}  // namespace platform

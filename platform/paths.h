#pragma once

#include <filesystem>
#include <string>

namespace platform {

// The delimiter this platform's own APIs expect between folder names.
#ifdef _WIN32
inline constexpr char kPathDelim = '\\';
#else
inline constexpr char kPathDelim = '/';
#endif

// Paths are UTF-8 text inside the program. Through std::filesystem they reach Windows as UTF-16,
// where a plain narrow string would go through the ANSI code page and lose what it cannot hold.
inline std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace platform

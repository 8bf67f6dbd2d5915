#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The form of a temporary name: prefix, six letters or digits, suffix ("~vexaupd3Kq9Zt.tmp").
inline constexpr const char* kTemporaryPrefix = "~vexaupd";
inline constexpr const char* kTemporarySuffix = ".tmp";
inline constexpr std::size_t kTemporaryUniqueLength = 6;
inline constexpr std::size_t kTemporaryNameLength =
    std::string_view("~vexaupd").size() + kTemporaryUniqueLength + std::string_view(".tmp").size();

}  // namespace platform

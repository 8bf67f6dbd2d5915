#pragma once

namespace remote {

// The agent of the update's own requests: the version file, the package, the reporting level and
// the error report. "Win632" is what the maker's servers have always seen.
inline constexpr const char* kUpdaterUserAgent =
    "Mozilla/5.0 (Windows NT 6.1; Win632; x86; rv:47.0) Gecko/20100101 Firefox/47.0";

// The agent of the URL directory's lookups.
inline constexpr const char* kDirectoryUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/112.0";

}  // namespace remote

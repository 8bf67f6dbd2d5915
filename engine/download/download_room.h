#pragma once

#include <cstdint>

namespace engine {

// How much of the package's volume a run may use. The run needs the package's size three times
// over before its end: the package itself, its extraction and the backup of the files it replaces
// (the extraction's exact size is checked again from 7-Zip's listing before a file is written).
// What it leaves free is scaled to the volume: a quarter of its free space, never less than
// kSmallestReserve (the product's databases grow there too) and never more than kLargestReserve.
inline constexpr std::uint64_t kSmallestReserve = 32ull << 20;
inline constexpr std::uint64_t kLargestReserve = 256ull << 20;
inline constexpr std::uint64_t kRunUsesPackageTimes = 3;

struct DownloadRoom {
  std::uint64_t reserve = 0;          // left free once the run is done
  std::uint64_t largest_package = 0;  // the largest announced package taken
};

// The room a volume with `free_bytes` free gives a package.
DownloadRoom RoomForPackage(std::uint64_t free_bytes);

}  // namespace engine

/*
 * Splits a volume's free bytes into a reserve and the largest package a run may take.
 */
#include "engine/download/download_room.h"

#include <algorithm>

namespace engine {

DownloadRoom RoomForPackage(std::uint64_t free_bytes) {
  DownloadRoom room;
  room.reserve = std::clamp(free_bytes / 4, kSmallestReserve, kLargestReserve);
  // With 400 MiB free, 100 are reserved and 100 allowed; at 32 MiB or less the unsigned
  // subtraction could wrap, so it stays 0.
  if (free_bytes > room.reserve) room.largest_package = (free_bytes - room.reserve) / kRunUsesPackageTimes;
  return room;
}

}  // namespace engine

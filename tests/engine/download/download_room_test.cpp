// The room a package may take on its volume: the boundary of the rule on each side, for a nearly
// full volume, a small one, a middling one and a large one.
#include "engine/download/download_room.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

struct RoomCase {
  const char* name;
  std::uint64_t free_bytes;
  std::uint64_t reserve;
  std::uint64_t largest_package;
};

void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

class DownloadRoomTest : public ::testing::TestWithParam<RoomCase> {};

TEST_P(DownloadRoomTest, TheRunLeavesTheVolumeItsReserve) {
  const RoomCase& c = GetParam();
  const engine::DownloadRoom room = engine::RoomForPackage(c.free_bytes);
  EXPECT_EQ(room.reserve, c.reserve);
  EXPECT_EQ(room.largest_package, c.largest_package);
  // Whatever the volume, the largest package taken three times over still leaves the reserve, and
  // one byte more would eat into it (compared without a sum that could leave 64 bits).
  if (c.free_bytes >= room.reserve) {
    const std::uint64_t usable = c.free_bytes - room.reserve;
    EXPECT_LE(room.largest_package, usable / 3);
    EXPECT_GT(room.largest_package + 1, usable / 3);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, DownloadRoomTest,
    ::testing::Values(RoomCase{"NothingFree", 0, 32 * kMiB, 0},
                      RoomCase{"NoMoreThanTheSmallestReserve", 32 * kMiB, 32 * kMiB, 0},
                      RoomCase{"ThreeBytesAboveIt", 32 * kMiB + 3, 32 * kMiB, 1},
                      // A 4 MiB package on a volume with 60 MiB free is taken; up to 9.3 MiB is.
                      RoomCase{"SixtyMiBFree", 60 * kMiB, 32 * kMiB, (28 * kMiB) / 3},
                      RoomCase{"WhereAQuarterBecomesTheReserve", 128 * kMiB, 32 * kMiB, 32 * kMiB},
                      RoomCase{"AQuarterOfTheFreeSpace", 400 * kMiB, 100 * kMiB, 100 * kMiB},
                      RoomCase{"WhereTheLargestReserveBegins", 1024 * kMiB, 256 * kMiB, 256 * kMiB},
                      RoomCase{"ALargeVolume", 64ull << 30, 256 * kMiB, ((64ull << 30) - 256 * kMiB) / 3},
                      RoomCase{"TheLargestVolumeATypeCanTell", UINT64_MAX, 256 * kMiB, (UINT64_MAX - 256 * kMiB) / 3}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace

// The limits of the waits for launched programs: the extraction's grows with the package and never
// passes a day, whatever the package's size and the settings.
#include "engine/launch_limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {

using namespace std::chrono_literals;

TEST(LaunchLimitsTest, TheExtractionsLimitGrowsWithThePackageUpToADay) {
  struct Case {
    const char* name;
    std::chrono::milliseconds extraction;
    std::chrono::milliseconds per_mib;
    std::uint64_t package_bytes;
    std::chrono::milliseconds limit;
  };
  const Case cases[] = {
      {"empty package", 300s, 2s, 0, 300s},
      {"one byte counts a whole MiB", 300s, 2s, 1, 302s},
      {"ten MiB", 300s, 2s, 10u << 20, 320s},
      {"just below a day", 300s, 2s, (43049ull << 20), 86398s},
      {"a day and a MiB", 300s, 2s, (43051ull << 20), 24h},
      {"the largest size a volume could tell", 300s, 2s, UINT64_MAX, 24h},
      {"both limits at a day", 24h, 24h, 1u << 20, 24h},
  };
  for (const Case& c : cases) {
    config::WaitLimits waits;
    waits.extraction = c.extraction;
    waits.extraction_per_mib = c.per_mib;
    EXPECT_EQ(engine::ExtractionWaitLimit(waits, c.package_bytes), c.limit) << c.name;
  }
}

}  // namespace

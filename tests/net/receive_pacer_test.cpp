// The pacer behind [Remote] MaxKiBPerSecond, on a clock of the test's own: whatever way the blocks
// arrive, no span lets more through than the cap's share of it plus one buffer.
#include "net/receive_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using Clock = net::ReceivePacer::Clock;
using namespace std::chrono_literals;

constexpr std::int64_t kKiB = 1024;

struct Arrival {
  Clock::time_point at;
  std::int64_t bytes;
};

// The most bytes let through in any span of `span` that starts at an arrival.
std::int64_t MostIn(const std::vector<Arrival>& arrivals, Clock::duration span) {
  std::int64_t most = 0;
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    std::int64_t sum = 0;
    for (std::size_t j = i; j < arrivals.size() && arrivals[j].at - arrivals[i].at <= span; ++j) {
      sum += arrivals[j].bytes;
    }
    most = std::max(most, sum);
  }
  return most;
}

// A source that always has the next block ready and hands it over as soon as the pacer lets it,
// `late` after the moment named, with a pause of `idle` after every `idle_every` blocks.
std::vector<Arrival> Drive(std::int64_t rate, std::int64_t block, Clock::duration late, int idle_every,
                           Clock::duration idle, Clock::duration length) {
  const Clock::time_point start{};
  net::ReceivePacer pacer(rate, net::CappedBufferBytes(rate), start);
  std::vector<Arrival> arrivals;
  Clock::time_point now = start;
  int taken = 0;
  while (now - start < length) {
    if (!pacer.Admit(static_cast<std::size_t>(block), now)) {
      EXPECT_TRUE(pacer.Holding());
      EXPECT_GT(pacer.ReadyAt(), now);
      now = pacer.ReadyAt() + late;
      continue;
    }
    EXPECT_FALSE(pacer.Holding());
    arrivals.push_back({now, block});
    if (idle_every > 0 && ++taken % idle_every == 0) now += idle;
  }
  return arrivals;
}

TEST(ReceivePacerTest, NoSpanLetsThroughMoreThanTheCapsShareAndOneBufferAndTheCapIsReached) {
  struct Case {
    const char* name;
    std::int64_t rate;
    std::int64_t block;  // as libcurl hands them over: at most the buffer
    Clock::duration late;
    int idle_every;
    Clock::duration idle;
  };
  const Case cases[] = {
      {"4 KiB/s, whole buffers, on time", 4 * kKiB, 1 * kKiB, 0ms, 0, 0ms},
      {"4 KiB/s, small blocks, late", 4 * kKiB, 100, 3ms, 0, 0ms},
      {"8 KiB/s, whole buffers, a source that pauses", 8 * kKiB, 1 * kKiB, 1ms, 5, 700ms},
      {"100 KiB/s, whole buffers, on time", 100 * kKiB, 6400, 0ms, 0, 0ms},
      {"1 MiB/s, half buffers, late", 1024 * kKiB, 32 * kKiB, 5ms, 0, 0ms},
      {"64 MiB/s, whole buffers, a source that pauses", 64 * 1024 * kKiB, 512 * kKiB, 0ms, 50, 1500ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.block, net::CappedBufferBytes(c.rate));
    const std::vector<Arrival> arrivals = Drive(c.rate, c.block, c.late, c.idle_every, c.idle, 10s);
    const std::int64_t buffer = net::CappedBufferBytes(c.rate);
    for (const auto span : {250ms, 1000ms, 2000ms}) {
      const auto seconds = std::chrono::duration<double>(span).count();
      EXPECT_LE(MostIn(arrivals, span), static_cast<std::int64_t>(static_cast<double>(c.rate) * seconds) + buffer)
          << std::chrono::milliseconds(span).count() << " ms";
    }
    // A source that never waits gets the cap, nearly: the pacer holds to it, not below it.
    if (c.idle_every == 0) {
      std::int64_t total = 0;
      for (const Arrival& a : arrivals) total += a.bytes;
      EXPECT_GE(total, c.rate * 10 * 9 / 10);
    }
  }
}

TEST(ReceivePacerTest, TheFirstBufferGoesAtOnceAndTheNextWaitsForItsShare) {
  const Clock::time_point start{};
  net::ReceivePacer pacer(8 * kKiB, 1 * kKiB, start);
  EXPECT_TRUE(pacer.Admit(1024, start));
  EXPECT_FALSE(pacer.Admit(1024, start));
  EXPECT_EQ(pacer.ReadyAt(), start + 125ms);
  EXPECT_FALSE(pacer.Admit(1024, start + 124ms));
  EXPECT_TRUE(pacer.Admit(1024, start + 125ms));
  // A long silence fills the bucket to one buffer, no more.
  EXPECT_TRUE(pacer.Admit(1024, start + 10s));
  EXPECT_FALSE(pacer.Admit(1, start + 10s));
}

// A block larger than the bucket (never more than the buffer in libcurl) waits for a full bucket,
// so that it cannot wait for ever.
TEST(ReceivePacerTest, ABlockLargerThanTheBucketGoesOnceTheBucketIsFull) {
  const Clock::time_point start{};
  net::ReceivePacer pacer(4 * kKiB, 1 * kKiB, start);
  EXPECT_TRUE(pacer.Admit(4096, start));
  EXPECT_FALSE(pacer.Admit(4096, start));
  EXPECT_EQ(pacer.ReadyAt(), start + 1000ms);
  EXPECT_TRUE(pacer.Admit(4096, start + 1000ms));
}

TEST(ReceivePacerTest, TheBufferIsASixteenthOfASecondOfTheCapWithinLibcurlsBounds) {
  EXPECT_EQ(net::CappedBufferBytes(4 * kKiB), 1024);
  EXPECT_EQ(net::CappedBufferBytes(100 * kKiB), 6400);
  EXPECT_EQ(net::CappedBufferBytes(1024 * kKiB), 64 * kKiB);
  EXPECT_EQ(net::CappedBufferBytes(64 * 1024 * kKiB), 512 * kKiB);
}

}  // namespace

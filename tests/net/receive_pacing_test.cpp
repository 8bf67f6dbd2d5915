// MaxReceiveBytesPerSecond against a loopback server that sends the whole body at once: the
// client's own record of when the body's bytes arrived shows the cap held from the first second.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/http_send.h"
#include "net/receive_pacer.h"
#include "tests/fixtures/loopback_http_server.h"

namespace {

using testing_support::Answer;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kKiB = 1024;

struct Arrival {
  Clock::time_point at;
  std::int64_t body_bytes;  // the body's size after this block
};

// The most body bytes that arrived within `span` of any block's arrival, that block included.
std::int64_t MostWithin(const std::vector<Arrival>& arrivals, Clock::duration span) {
  std::int64_t most = 0;
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    const std::int64_t before = i == 0 ? 0 : arrivals[i - 1].body_bytes;
    std::size_t last = i;
    while (last + 1 < arrivals.size() && arrivals[last + 1].at - arrivals[i].at <= span) ++last;
    most = std::max(most, arrivals[last].body_bytes - before);
  }
  return most;
}

// Over any two seconds, from the first: at most the cap's share and a tenth more, plus one
// buffer. Only an upper bound: a slow machine gets fewer bytes in a window, never more.
TEST(ReceivePacingTest, OverAnyTwoSecondsNoMoreThanTheCapArrivesFromTheFirstSecond) {
  for (const std::int64_t cap : {4 * kKiB, 8 * kKiB, 256 * kKiB}) {
    SCOPED_TRACE(std::to_string(cap) + " bytes/s");
    // About three seconds at the cap, all sent at once.
    const std::string body(static_cast<std::size_t>(3 * cap), 'b');
    LoopbackHttpServer server([&body](const RecordedRequest&) { return Answer::Full(200, "OK", {}, body); });
    net::THTTPSend http;
    http.MaxReceiveBytesPerSecond = cap;
    std::vector<Arrival> arrivals;
    http.Sock.OnStatus = [&](net::TSock&, net::THookSocketReason reason, const std::string&) {
      if (reason == net::HR_ReadCount && http.Document.Size() > (arrivals.empty() ? 0 : arrivals.back().body_bytes)) {
        arrivals.push_back({Clock::now(), http.Document.Size()});
      }
    };
    ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/big"))) << http.Sock.LastErrorDesc;
    ASSERT_EQ(http.Document.Bytes(), body);
    ASSERT_FALSE(arrivals.empty());
    const std::int64_t bound = 2 * cap * 11 / 10 + net::CappedBufferBytes(cap);
    EXPECT_LE(MostWithin(arrivals, std::chrono::seconds(2)), bound);
    // The first second is held too, not only the long run.
    EXPECT_LE(MostWithin(arrivals, std::chrono::seconds(1)), cap * 11 / 10 + net::CappedBufferBytes(cap));
  }
}

// A block the cap held back is handed over later, from the session's own loop: what the status
// hook throws then, or a body that cannot take it, still ends the transfer as it would at once.
TEST(ReceivePacingTest, AHookThatThrowsOnAHeldBackBlockEndsTheTransfer) {
  const std::string body(static_cast<std::size_t>(4 * kKiB), 'h');
  LoopbackHttpServer server([&body](const RecordedRequest&) { return Answer::Full(200, "OK", {}, body); });
  net::THTTPSend http;
  http.MaxReceiveBytesPerSecond = 16 * kKiB;  // 1 KiB buffers: the second one is held back
  http.Sock.OnStatus = [&http](net::TSock&, net::THookSocketReason reason, const std::string&) {
    if (reason == net::HR_ReadCount && http.Document.Size() > kKiB) throw std::runtime_error("stop here");
  };
  EXPECT_THROW(http.HTTPMethod("GET", server.Url("/big")), std::runtime_error);
  EXPECT_LT(http.Document.Size(), static_cast<std::int64_t>(body.size()));
}

}  // namespace

// The engine's waits keep the window answering: every HTTP session it prepares calls back while
// it waits, the remote services get the same call, and the real pauses between retries handle
// the window in slices. Sessions carry the proxy setting.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "engine/dtm_update.h"
#include "net/http_send.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/pump_watchdog.h"

namespace {

using testing_support::RecordingBar;

config::Settings WithProxy() {
  config::Settings settings;
  settings.proxy = "http://proxy.example:3128";
  return settings;
}

class ResponsiveWaitsTest : public testing_support::EngineFixture {
 protected:
  ResponsiveWaitsTest() : EngineFixture(WithProxy()) {}
  RecordingBar bar_;
};

TEST_F(ResponsiveWaitsTest, SessionsCallTheWindowWhileTheyWaitOnlyUnderTheWindow) {
  net::THTTPSend http;
  engine_.ConfiguraHTTP(http, "");
  EXPECT_EQ(http.Proxy, "http://proxy.example:3128");
  ASSERT_TRUE(http.WhileWaiting);
  ASSERT_TRUE(engine_.services().keep_responsive);
  engine_.SetRunMode(engine::RunMode::kWindow, &bar_);
  http.WhileWaiting();
  engine_.services().keep_responsive();
  EXPECT_EQ(host_.messages, 2);
  engine_.SetRunMode(engine::RunMode::kHeadless, &bar_);
  http.WhileWaiting();
  engine_.services().keep_responsive();
  EXPECT_EQ(host_.messages, 2) << "without a window there is nothing to handle";
}

// The one test that waits for real: a pause of the program (not the tests' stub) is sliced.
TEST_F(ResponsiveWaitsTest, TheRealPauseHandlesTheWindowInSlices) {
  engine::TdtmUpdate engine(host_, {}, app_);
  engine.SetRunMode(engine::RunMode::kWindow, &bar_);
  testing_support::PumpWatchdog watchdog;
  host_.on_pump = [&watchdog] { watchdog.Pump(); };
  const auto start = std::chrono::steady_clock::now();
  engine.services().pause(std::chrono::milliseconds(450));
  const auto took = std::chrono::steady_clock::now() - start;
  const auto longest = watchdog.Stop();
  EXPECT_GE(took, std::chrono::milliseconds(450)) << "the pause lasts as long as asked";
  EXPECT_GE(host_.messages, 2) << "slices of 100 ms, each followed by a call (fewer when the machine is slow)";
  EXPECT_LT(longest, std::chrono::milliseconds(1000));
  std::cout << "[ measured ] " << host_.messages << " calls, longest gap " << longest.count() << " ms\n";
}

}  // namespace

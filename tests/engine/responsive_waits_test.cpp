// The engine's waits keep the window answering: every HTTP session it prepares calls back while
// it waits, the remote services get the same call, and the real pauses between retries handle
// the window in slices. Sessions carry the proxy setting.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "engine/apply/replacement_journal.h"
#include "engine/dtm_update.h"
#include "net/http_send.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/pump_watchdog.h"
#include "tests/fixtures/temp_folder.h"
#include "trust/streamed_hash.h"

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

// A package the streamed hash does not cover is read again to check its signature: the window is
// called after each block read, not once at the end.
TEST(ResponsiveHashingTest, ReadingAFileToHashItCallsBackAfterEachBlock) {
  testing_support::TempFolder dir;
  const std::string path = dir.path() + "Atualiza_Vexa.7z";
  testing_support::WriteFile(path, std::string(6u << 20, 'v'));
  testing_support::PumpWatchdog watchdog;
  const trust::Blake2b512 hashed = trust::HashFile(path, 6 << 20, [&watchdog] { watchdog.Pump(); });
  const auto longest = watchdog.Stop();
  EXPECT_EQ(watchdog.pumps(), 6) << "one call per MiB block";
  EXPECT_LT(longest, std::chrono::milliseconds(1000));
  EXPECT_EQ(hashed, trust::HashFile(path, 6 << 20)) << "the same digest with or without the calls";

  trust::StreamedHash streamed;
  int calls = 0;
  streamed.BetweenBlocks = [&calls] { ++calls; };
  EXPECT_TRUE(streamed.FeedFromFile(path, 3 << 20));
  EXPECT_EQ(calls, 3) << "held bytes of a resumed package too";
}

// Putting kept versions back after a failure, file by file, lets the window through between files.
TEST_F(ResponsiveWaitsTest, TheJournalCallsBackBetweenItsSteps) {
  for (int i = 0; i < 4; ++i) testing_support::WriteFile(app_ + "modulo" + std::to_string(i) + ".dll", "old");
  engine::ReplacementJournal journal(app_);
  testing_support::PumpWatchdog watchdog;
  journal.SetAfterEachStep([&watchdog] { watchdog.Pump(); });
  journal.Begin();
  for (int i = 0; i < 4; ++i) journal.Keep(app_ + "modulo" + std::to_string(i) + ".dll");
  journal.RecordAdded(app_ + "novo.dll");
  journal.Seal();
  testing_support::WriteFile(app_ + "novo.dll", "new");
  const engine::RollbackOutcome outcome = journal.RollBack();
  const auto longest = watchdog.Stop();
  EXPECT_TRUE(outcome.Complete());
  EXPECT_GE(watchdog.pumps(), 5) << "once per file put back or removed";
  EXPECT_LT(longest, std::chrono::milliseconds(1000));
}

}  // namespace

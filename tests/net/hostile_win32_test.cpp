// The session's limits through the Windows libcurl (Schannel), against the hostile servers that a
// fixture of the test run starts on 127.0.0.1: an endless answer, a dripping one, and a port that
// never completes a TLS handshake.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "net/http_send.h"
#include "platform/system_info.h"
#include "tests/fixtures/pump_watchdog.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/wine_path.h"

namespace {

class HostileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = platform::EnvironmentVariable("VEXA_TLS_DIR");
    if (dir.empty()) GTEST_SKIP() << "needs the test servers (VEXA_TLS_DIR)";
    std::istringstream ports(testing_support::ReadFile(testing_support::WinePath(dir + "/hostile-ports")));
    ports >> hostile_port_ >> silent_port_;
    ASSERT_FALSE(silent_port_.empty());
  }
  std::string hostile_port_, silent_port_;
};

// The silent port takes the connection and never answers the TLS handshake: the caller's window is
// still handled every slice, as a watchdog thread measures.
TEST_F(HostileServerTest, ASilentServerStillLetsTheCallerHandleItsWindow) {
  net::THTTPSend http;
  http.Limits.ConnectTimeoutMs = 1500;
  testing_support::PumpWatchdog watchdog;
  http.WhileWaiting = [&watchdog] { watchdog.Pump(); };
  EXPECT_FALSE(http.HTTPMethod("GET", "https://127.0.0.1:" + silent_port_ + "/"));
  const auto longest = watchdog.Stop();
  EXPECT_EQ(http.Sock.LastError, 28);
  EXPECT_LT(longest, std::chrono::milliseconds(1000)) << "the longest time the window went unanswered";
  EXPECT_GE(watchdog.pumps(), 4);
  std::cout << "[ measured ] longest gap " << longest.count() << " ms over " << watchdog.pumps() << " calls\n";
}

TEST_F(HostileServerTest, AnEndlessAnswerStopsAtTheCap) {
  net::THTTPSend http;
  EXPECT_FALSE(http.HTTPMethod("GET", "http://127.0.0.1:" + hostile_port_ + "/endless"));
  EXPECT_EQ(http.Sock.LastError, 63);
  EXPECT_EQ(http.Sock.LastErrorDesc, "Answer larger than 1048576 bytes, the most kept in memory");
  EXPECT_LE(http.Document.Size(), net::kMemoryAnswerCap);
}

TEST_F(HostileServerTest, ADrippingAnswerIsGivenUpByTheLowSpeedLimit) {
  net::THTTPSend http;
  http.Limits.LowSpeedSeconds = 1;
  EXPECT_FALSE(http.HTTPMethod("GET", "http://127.0.0.1:" + hostile_port_ + "/drip"));
  EXPECT_EQ(http.Sock.LastError, 28);
  EXPECT_EQ(http.Sock.LastErrorDesc, "Low-speed limit: below 1024 bytes/s for 1 s");
  EXPECT_EQ(http.ResultCode, 200);
}

TEST_F(HostileServerTest, AHandshakeThatNeverEndsIsGivenUpByTheConnectLimit) {
  net::THTTPSend http;
  http.Limits.ConnectTimeoutMs = 500;
  EXPECT_FALSE(http.HTTPMethod("GET", "https://127.0.0.1:" + silent_port_ + "/"));
  EXPECT_EQ(http.Sock.LastError, 28);
  EXPECT_EQ(http.Sock.LastErrorDesc, "Connect limit: no connection and TLS handshake within 500 ms");
  EXPECT_EQ(http.ResultCode, 0);
}

}  // namespace

// HTTPS through Schannel, against servers on 127.0.0.1 with a CA the test run made. They are
// reached as "localhost": Schannel matches host names, not addresses, against a certificate.
#include <gtest/gtest.h>

#include <sstream>

#include "net/http_send.h"
#include "platform/system_info.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/wine_path.h"

namespace {

using testing_support::WinePath;

class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = platform::EnvironmentVariable("VEXA_TLS_DIR");
    if (dir.empty()) GTEST_SKIP() << "needs the HTTPS test servers (VEXA_TLS_DIR)";
    std::istringstream ports(testing_support::ReadFile(WinePath(dir + "/ports")));
    ports >> good_port_ >> wrong_port_;
    ASSERT_FALSE(good_port_.empty());
    ca_file_ = WinePath(dir + "/ca.pem");
  }
  std::string good_port_, wrong_port_, ca_file_;
};

TEST_F(HttpsTest, TrustsTheServerThroughTheCaFile) {
  net::THTTPSend http;
  http.Sock.SSL.CaFile = ca_file_;
  EXPECT_TRUE(http.HTTPMethod("GET", "https://localhost:" + good_port_ + "/"));
  EXPECT_EQ(http.Sock.LastError, 0) << http.Sock.LastErrorDesc;
  EXPECT_EQ(http.ResultCode, 200);
  EXPECT_GT(http.Document.Size(), 0);
}

TEST_F(HttpsTest, RefusesACertificateThatNamesAnotherHost) {
  net::THTTPSend http;
  http.Sock.SSL.CaFile = ca_file_;
  http.HTTPMethod("GET", "https://localhost:" + wrong_port_ + "/");
  EXPECT_NE(http.Sock.LastError, 0);
  EXPECT_EQ(http.ResultCode, 0);
  EXPECT_EQ(http.Document.Size(), 0);
}

}  // namespace

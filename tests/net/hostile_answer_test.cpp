// A session against servers that try to exhaust, hang or steer it: endless and dripping answers,
// a TLS handshake that never ends, addresses without a scheme and a step down from https.
#include <gtest/gtest.h>

#include "net/http_send.h"
#include "tests/fixtures/address_space_limit.h"
#include "tests/fixtures/certificates_suite.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_tls.h"

namespace {

using testing_support::Answer;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using namespace std::chrono_literals;

constexpr int kTooLarge = 63;
constexpr int kTimedOut = 28;
constexpr int kRefusedProtocol = 1;

Answer Endless(const std::string& head, std::string block = std::string(64 * 1024, 'x')) {
  Answer a;
  a.pieces.push_back({head});
  a.repeat = std::move(block);
  return a;
}

// Answers kept in memory stop at the cap, whatever the server announces or keeps sending; the
// session stays usable and an answer right at the cap is whole.
struct CapCase {
  const char* name;
  std::string head;
  std::string block;
  const char* desc_start;
};

void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class MemoryCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(MemoryCapTest, AnEndlessAnswerStopsAtTheCap) {
  // An answer cap that no longer holds fails here, not the machine.
  const testing_support::AddressSpaceLimit memory(512ull << 20);
  const CapCase& c = GetParam();
  LoopbackHttpServer server([&](const RecordedRequest& r) {
    if (r.Target() == "/fits") return Answer::Full(200, "OK", {}, std::string(net::kMemoryAnswerCap, 'f'));
    return Endless(c.head, c.block);
  });
  net::THTTPSend http;
  EXPECT_FALSE(http.HTTPMethod("GET", server.Url("/endless")));
  if (c.desc_start[0] != '\0') {
    EXPECT_EQ(http.Sock.LastError, kTooLarge);
    EXPECT_TRUE(http.Sock.LastErrorDesc.starts_with(c.desc_start)) << http.Sock.LastErrorDesc;
  } else {
    // Debian's libcurl stops a head beyond 300 KiB on its own, before the session's cap.
    EXPECT_NE(http.Sock.LastError, 0);
  }
  EXPECT_LE(http.Document.Size(), net::kMemoryAnswerCap);

  EXPECT_TRUE(http.HTTPMethod("GET", server.Url("/fits"))) << http.Sock.LastErrorDesc;
  EXPECT_EQ(http.Document.Size(), net::kMemoryAnswerCap);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MemoryCapTest,
    ::testing::Values(CapCase{"BodyWithoutLength", "HTTP/1.1 200 OK\r\n\r\n", std::string(64 * 1024, 'x'),
                              "Answer larger than 1048576"},
                      CapCase{"BodyAnnouncedHuge", "HTTP/1.1 200 OK\r\nContent-Length: 400000000000\r\n\r\n",
                              std::string(64 * 1024, 'x'), "Answer larger than 1048576"},
                      CapCase{"EndlessChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffff\r\n",
                              std::string(64 * 1024, 'x'), "Answer larger than 1048576"},
                      CapCase{"EndlessHeaderLines", "HTTP/1.1 200 OK\r\n",
                              "X-Filler: " + std::string(1000, 'h') + "\r\n", ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(HostileAnswerTest, ABodyStreamedToAFileIsNotCapped) {
  const std::string big(3 * net::kMemoryAnswerCap, 'b');
  LoopbackHttpServer server([&](const RecordedRequest&) { return Answer::Full(200, "OK", {}, big); });
  testing_support::TempFolder dir;
  net::THTTPSend http;
  http.Document.StreamToFile(dir.path() + "big.bin");
  EXPECT_TRUE(http.HTTPMethod("GET", server.Url("/"))) << http.Sock.LastErrorDesc;
  EXPECT_EQ(http.Document.Size(), static_cast<std::int64_t>(big.size()));
  http.Document.StreamToMemory();
}

TEST(HostileAnswerTest, ADrippingAnswerIsGivenUpByTheLowSpeedLimit) {
  LoopbackHttpServer server([](const RecordedRequest&) {
    Answer a = Endless("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "x");
    a.repeat_pause = 100ms;
    return a;
  });
  net::THTTPSend http;
  http.Limits.LowSpeedBytes = 1024;
  http.Limits.LowSpeedSeconds = 1;
  EXPECT_FALSE(http.HTTPMethod("GET", server.Url("/")));
  EXPECT_EQ(http.Sock.LastError, kTimedOut);
  EXPECT_EQ(http.Sock.LastErrorDesc, "Low-speed limit: below 1024 bytes/s for 1 s");
  EXPECT_EQ(http.ResultCode, 200);
  EXPECT_GT(http.Document.Size(), 0) << "the bytes that came are kept";
}

// The limit handed to libcurl is the one configured: an answer that drips for 4 s and then
// hangs up is given up after the configured second, not cut short by the server.
TEST(HostileAnswerTest, TheLowSpeedTimeGivenIsTheOneUsed) {
  std::vector<Answer::Piece> pieces = {{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"}};
  for (int i = 0; i < 40; ++i) pieces.push_back({"x", 100ms});
  LoopbackHttpServer server([&](const RecordedRequest&) {
    Answer a;
    a.pieces = pieces;
    return a;
  });
  net::THTTPSend http;
  http.Limits.LowSpeedSeconds = 1;
  EXPECT_FALSE(http.HTTPMethod("GET", server.Url("/")));
  EXPECT_EQ(http.Sock.LastError, kTimedOut) << http.Sock.LastErrorDesc;
  EXPECT_LT(http.Document.Size(), 40) << "given up before the server hung up";
}

// The documented limits (README and docs/behaviour.md) are these defaults, read from one place.
TEST(HostileAnswerTest, TheDocumentedLimitsAreTheDefaults) {
  const net::TransferLimits defaults;
  EXPECT_EQ(defaults.ConnectTimeoutMs, 30000);
  EXPECT_EQ(defaults.LowSpeedBytes, 1024);
  EXPECT_EQ(defaults.LowSpeedSeconds, 60);
  EXPECT_EQ(net::kMemoryAnswerCap, 1 << 20);
  const net::THTTPSend http;
  EXPECT_EQ(http.Limits.ConnectTimeoutMs, defaults.ConnectTimeoutMs);
  EXPECT_EQ(http.Limits.LowSpeedBytes, defaults.LowSpeedBytes);
  EXPECT_EQ(http.Limits.LowSpeedSeconds, defaults.LowSpeedSeconds);
}

TEST(HostileAnswerTest, TheLowSpeedLimitLeavesAnAnswerThatKeepsPaceAlone) {
  // 2 KiB every 100 ms stays above 1 KiB/s throughout.
  std::vector<Answer::Piece> pieces = {{"HTTP/1.1 200 OK\r\nContent-Length: 40960\r\n\r\n"}};
  for (int i = 0; i < 20; ++i) pieces.push_back({std::string(2048, 'p'), 100ms});
  LoopbackHttpServer server([&](const RecordedRequest&) {
    Answer a;
    a.pieces = pieces;
    return a;
  });
  net::THTTPSend http;
  http.Limits.LowSpeedSeconds = 1;
  EXPECT_TRUE(http.HTTPMethod("GET", server.Url("/"))) << http.Sock.LastErrorDesc;
  EXPECT_EQ(http.Document.Size(), 40960);
}

TEST(HostileAnswerTest, AHandshakeThatNeverEndsIsGivenUpByTheConnectLimit) {
  testing_support::SilentLoopbackListener silent;
  net::THTTPSend http;
  http.Limits.ConnectTimeoutMs = 300;
  http.Timeout = 0;  // the per-read wait only starts once the request is out: it plays no part here
  EXPECT_FALSE(http.HTTPMethod("GET", "https://127.0.0.1:" + std::to_string(silent.port()) + "/"));
  EXPECT_EQ(http.Sock.LastError, kTimedOut);
  EXPECT_EQ(http.Sock.LastErrorDesc, "Connect limit: no connection and TLS handshake within 300 ms");
  EXPECT_EQ(http.ResultCode, 0);
}

TEST(HostileAnswerTest, ThePerReadTimeoutStillNamesItself) {
  LoopbackHttpServer server([](const RecordedRequest&) {
    Answer a;
    a.pieces.push_back({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab"});
    a.wait_for_close = true;
    return a;
  });
  net::THTTPSend http;
  http.Timeout = 300;
  EXPECT_FALSE(http.HTTPMethod("GET", server.Url("/")));
  EXPECT_EQ(http.Sock.LastError, kTimedOut);
  EXPECT_EQ(http.Sock.LastErrorDesc, "Timeout: no data received for 300 ms");
}

// Nothing is ever sent to an address without its own http or https scheme: libcurl would guess
// one and ask whatever host the rest of the text names.
TEST(HostileAnswerTest, OnlyAbsoluteHttpAddressesAreAsked) {
  LoopbackHttpServer server([](const RecordedRequest&) { return Answer::Full(200, "OK", {}, "x"); });
  const std::string hostport = "127.0.0.1:" + std::to_string(server.port());
  net::THTTPSend http;
  for (const std::string& url :
       {hostport + "/URLDOWNLOADVEXA.json", "//" + hostport + "/x", std::string("URLDOWNLOADVEXA.json"),
        std::string("http:///x"), std::string("http://"), "ftp://" + hostport + "/x", std::string("file:///etc/passwd"),
        " http://" + hostport + "/"}) {
    EXPECT_FALSE(http.HTTPMethod("GET", url)) << url;
    EXPECT_EQ(http.Sock.LastError, kRefusedProtocol) << url;
    EXPECT_EQ(http.ResultCode, 0) << url;
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(http.HTTPMethod("GET", "HTTP://" + hostport + "/upper")) << "the scheme's case does not matter";
  EXPECT_EQ(server.Requests().size(), 1u);
}

class DowngradeTest : public testing_support::CertificatesSuite {};

TEST_F(DowngradeTest, OnceASessionSpokeHttpsItRefusesPlainHttp) {
  LoopbackHttpServer plain([](const RecordedRequest&) { return Answer::Full(200, "OK", {}, "plain"); });
  auto tls = std::make_shared<testing_support::TlsServerContext>(certs_->LoopbackCert(), certs_->LoopbackKey());
  LoopbackHttpServer secure(
      [&](const RecordedRequest&) { return Answer::Full(302, "Found", {"Location: " + plain.Url("/pkg")}, ""); }, tls);

  net::THTTPSend upward;
  upward.Sock.SSL.CaFile = certs_->CaFile();
  EXPECT_TRUE(upward.HTTPMethod("GET", plain.Url("/first")));
  EXPECT_TRUE(upward.HTTPMethod("GET", secure.Url("/then-secure"))) << "http to https is no step down";

  net::THTTPSend http;
  http.Sock.SSL.CaFile = certs_->CaFile();
  ASSERT_TRUE(http.HTTPMethod("GET", secure.Url("/pkg"))) << http.Sock.LastErrorDesc;
  ASSERT_EQ(http.ResultCode, 302);
  for (int attempt = 0; attempt < 2; ++attempt) {  // the redirect, then a retry of it
    http.CloseConnection();
    EXPECT_FALSE(http.HTTPMethod("GET", plain.Url("/pkg")));
    EXPECT_EQ(http.Sock.LastError, kRefusedProtocol);
    EXPECT_EQ(http.Sock.LastErrorDesc, "Plain http refused after https: a redirect may not lower the protection");
    EXPECT_EQ(http.Document.Size(), 0);
  }
  EXPECT_EQ(plain.Requests().size(), 1u) << "only the first session's own request";
}

}  // namespace

#include "net/http_send.h"

#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>

#include "tests/fixtures/certificates_suite.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/pump_watchdog.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_tls.h"

namespace {

using testing_support::Answer;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using namespace std::chrono_literals;

Answer Ok(const std::string& body) { return Answer::Full(200, "OK", {}, body); }

Answer Raw(std::vector<Answer::Piece> pieces) {
  Answer a;
  a.pieces = std::move(pieces);
  return a;
}

void Prepare(net::THTTPSend& http) {
  http.Protocol = "1.1";
  http.KeepAlive = true;
  http.UserAgent = "Agent/1.0 (test)";
}

TEST(THTTPSendTest, AGetCarriesOnlyTheRequestLineHostKeepAliveAndAgent) {
  LoopbackHttpServer server([](const RecordedRequest&) { return Ok("hello"); });
  net::THTTPSend http;
  Prepare(http);
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/dir/versao.txt?x=1&y=2")));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].raw,
            "GET /dir/versao.txt?x=1&y=2 HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) +
                "\r\n"
                "Keep-Alive: 300\r\n"
                "Connection: keep-alive\r\n"
                "User-Agent: Agent/1.0 (test)\r\n"
                "\r\n");
  EXPECT_EQ(http.ResultCode, 200);
  EXPECT_EQ(http.ResultString, "OK");
  EXPECT_EQ(http.Document.Bytes(), "hello");
  EXPECT_EQ(http.DownloadSize, 5);
  EXPECT_EQ(http.Sock.LastError, 0);
  EXPECT_EQ(http.Headers, (std::vector<std::string>{"HTTP/1.1 200 OK", "Content-Length: 5"}));
}

TEST(THTTPSendTest, APostAddsContentTypeAndLengthAndNoExpect) {
  LoopbackHttpServer server([](const RecordedRequest&) { return Ok(""); });
  const std::string body = "a=1&b=+=\r\n" + std::string(3000, 'x');
  net::THTTPSend http;
  Prepare(http);
  http.MimeType = "application/x-www-form-urlencoded";
  http.Document.Assign(body);
  ASSERT_TRUE(http.HTTPMethod("POST", server.Url("/post")));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].raw,
            "POST /post HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) +
                "\r\n"
                "Keep-Alive: 300\r\n"
                "Connection: keep-alive\r\n"
                "User-Agent: Agent/1.0 (test)\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: 3010\r\n"
                "\r\n" +
                body);
  EXPECT_EQ(http.Document.Size(), 0) << "the answer's empty body replaces the one sent";
}

TEST(THTTPSendTest, OlderProtocolAndNoKeepAliveShowInTheRequest) {
  LoopbackHttpServer server([](const RecordedRequest&) { return Ok("x"); });
  net::THTTPSend http;
  http.KeepAlive = false;
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/")));
  EXPECT_EQ(server.Requests()[0].raw,
            "GET / HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\nConnection: close\r\n\r\n");
}

struct AnswerCase {
  const char* name;
  std::vector<Answer::Piece> pieces;
  bool completed;
  int result_code;
  const char* result_string;
  std::string document;
  std::int64_t download_size;
  int last_error;
};

class AnswerShapeTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerShapeTest, ResultsFollowTheWire) {
  const AnswerCase& c = GetParam();
  LoopbackHttpServer server([&](const RecordedRequest&) { return Raw(c.pieces); });
  net::THTTPSend http;
  Prepare(http);
  EXPECT_EQ(http.HTTPMethod("GET", server.Url("/f")), c.completed);
  EXPECT_EQ(http.ResultCode, c.result_code);
  EXPECT_EQ(http.ResultString, c.result_string);
  EXPECT_EQ(http.Document.Bytes(), c.document);
  EXPECT_EQ(http.Document.Size(), static_cast<std::int64_t>(c.document.size()));
  EXPECT_EQ(http.DownloadSize, c.download_size);
  EXPECT_EQ(http.Sock.LastError, c.last_error);
  EXPECT_EQ(http.Sock.LastErrorDesc.empty(), c.last_error == 0) << http.Sock.LastErrorDesc;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerShapeTest,
    ::testing::Values(
        AnswerCase{"AnnouncedInBlocks",
                   {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123"}, {"456", 30ms}, {"789", 30ms}},
                   true,
                   200,
                   "OK",
                   "0123456789",
                   10,
                   0},
        AnswerCase{"NoLengthUntilClose",
                   {{"HTTP/1.1 200 OK\r\n\r\nuntil"}, {" close", 30ms}},
                   true,
                   200,
                   "OK",
                   "until close",
                   0,
                   0},
        AnswerCase{"Chunked",
                   {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n5;ext=1\r\nde"},
                    {"fgh\r\n2\r\nij\r\n0\r\n\r\n", 30ms}},
                   true,
                   200,
                   "OK",
                   "abcdefghij",
                   2,
                   0},
        AnswerCase{
            "CutShort", {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123"}}, false, 200, "OK", "0123", 10, 18},
        AnswerCase{"NotFound",
                   {{"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope"}},
                   true,
                   404,
                   "Not Found",
                   "nope",
                   4,
                   0},
        AnswerCase{"NoContent", {{"HTTP/1.1 204 No Content\r\n\r\n"}}, true, 204, "No Content", "", 0, 0},
        AnswerCase{"ReasonOfSeveralWords",
                   {{"HTTP/1.1 302 Moved Temporarily\r\nLocation:  /x \r\nContent-Length: 0\r\n\r\n"}},
                   true,
                   302,
                   "Moved Temporarily",
                   "",
                   0,
                   0},
        AnswerCase{"InterimAnswerFirst",
                   {{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}},
                   true,
                   200,
                   "OK",
                   "ok",
                   2,
                   0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(THTTPSendTest, RedirectsAreNotFollowedAndTheirHeadersStayReadable) {
  LoopbackHttpServer server(
      [](const RecordedRequest&) { return Answer::Full(301, "Moved", {"location:   http://x/y  "}, ""); });
  net::THTTPSend http;
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/a")));
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(http.ResultCode, 301);
  EXPECT_EQ(http.Headers.at(1), "location:   http://x/y  ");
}

TEST(THTTPSendTest, ARefusedConnectionIsReportedNotThrown) {
  net::THTTPSend http;
  const std::string url = "http://127.0.0.1:" + std::to_string(testing_support::RefusedLoopbackPort()) + "/";
  EXPECT_FALSE(http.HTTPMethod("GET", url));
  EXPECT_EQ(http.ResultCode, 0);
  EXPECT_EQ(http.Sock.LastError, 7);
  EXPECT_NE(http.Sock.LastErrorDesc.find("onnect"), std::string::npos) << http.Sock.LastErrorDesc;
}

TEST(THTTPSendTest, OnlyHttpAddressesAreSpoken) {
  testing_support::TempFolder dir;
  testing_support::WriteFile(dir.path() + "local.txt", "private");
  net::THTTPSend http;
  for (const std::string& url : {"file://" + dir.path() + "local.txt", std::string("ftp://127.0.0.1/x"),
                                 std::string(""), std::string("/relative")}) {
    EXPECT_FALSE(http.HTTPMethod("GET", url)) << url;
    EXPECT_NE(http.Sock.LastError, 0) << url;
    EXPECT_EQ(http.Document.Size(), 0) << url;
  }
}

TEST(THTTPSendTest, StartingAgainClearsTheLastResults) {
  LoopbackHttpServer server([](const RecordedRequest& r) {
    return r.Target() == "/first" ? Answer::Full(200, "OK", {"X-One: 1"}, "body") : Raw({{"HTTP/1.1 200 OK\r\n\r\n"}});
  });
  net::THTTPSend http;
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/first")));
  http.Clear();
  EXPECT_EQ(http.Document.Size(), 0);
  EXPECT_TRUE(http.Headers.empty());
  http.MimeType = "x/y";
  http.Clear();
  EXPECT_EQ(http.MimeType, "text/html");
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/second")));
  EXPECT_EQ(http.Headers, std::vector<std::string>{"HTTP/1.1 200 OK"});
  EXPECT_EQ(http.DownloadSize, 0);
}

TEST(THTTPSendTest, CookiesOutliveTheConnectionButNotTheSession) {
  LoopbackHttpServer server([](const RecordedRequest& r) {
    if (r.Target() == "/set") return Answer::Full(200, "OK", {"Set-Cookie: sid=abc; Path=/"}, "");
    return Ok("");
  });
  net::THTTPSend http;
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/set")));
  http.CloseConnection();
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/again")));
  net::THTTPSend other;
  ASSERT_TRUE(other.HTTPMethod("GET", server.Url("/other")));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].Header("Cookie"), "sid=abc");
  EXPECT_EQ(requests[1].header_lines.size(), 4u) << requests[1].raw;
  EXPECT_EQ(requests[2].Header("Cookie"), "");
}

TEST(THTTPSendTest, ClosingTheConnectionMakesTheNextRequestOpenANewOne) {
  LoopbackHttpServer server([](const RecordedRequest&) {
    Answer a = Ok("k");
    a.close_after = false;
    return a;
  });
  net::THTTPSend http;
  Prepare(http);
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/1")));
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/2")));
  EXPECT_EQ(server.Connections(), 1) << "kept alive";
  http.CloseConnection();
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/3")));
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(server.Requests()[2].connection, 2);
}

struct Event {
  net::THookSocketReason reason;
  std::int64_t download_size;
  std::int64_t received;
};

TEST(THTTPSendTest, TheStatusHookTellsAConnectionStartFromAReceivedBlock) {
  LoopbackHttpServer server([](const RecordedRequest&) {
    return Raw({{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc"}, {"def", 200ms}});
  });
  net::THTTPSend http;
  std::vector<Event> events;
  http.Sock.OnStatus = [&](net::TSock& sender, net::THookSocketReason reason, const std::string&) {
    EXPECT_EQ(&sender, &http.Sock);
    events.push_back({reason, http.DownloadSize, http.Document.Size()});
  };
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/")));
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().reason, net::HR_ResolvingBegin);
  for (std::size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i].reason, net::HR_ReadCount);
  EXPECT_EQ(events.back().received, 6);
  EXPECT_EQ(events.back().download_size, 6);
  bool saw_part = false;
  for (const Event& e : events) saw_part = saw_part || (e.received == 3 && e.download_size == 6);
  EXPECT_TRUE(saw_part) << "the first block was reported before the second arrived";
}

TEST(THTTPSendTest, AnExceptionFromTheHookLeavesTheCallAndTheSessionStaysUsable) {
  LoopbackHttpServer server([](const RecordedRequest&) { return Ok("abc"); });
  net::THTTPSend http;
  http.Sock.OnStatus = [](net::TSock&, net::THookSocketReason reason, const std::string&) {
    if (reason == net::HR_ReadCount) throw std::runtime_error("from the hook");
  };
  EXPECT_THROW(http.HTTPMethod("GET", server.Url("/")), std::runtime_error);
  http.Sock.OnStatus = nullptr;
  http.CloseConnection();
  EXPECT_TRUE(http.HTTPMethod("GET", server.Url("/")));
  EXPECT_EQ(http.Document.Bytes(), "abc");
}

TEST(THTTPSendTest, TheTimeoutLimitsEachWaitNotTheWholeTransfer) {
  std::vector<Answer::Piece> slow = {{"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n"}};
  for (int i = 0; i < 12; ++i) slow.push_back({"x", 150ms});
  LoopbackHttpServer trickle([&](const RecordedRequest&) { return Raw(slow); });
  net::THTTPSend http;
  http.Timeout = 1000;
  EXPECT_TRUE(http.HTTPMethod("GET", trickle.Url("/"))) << http.Sock.LastErrorDesc;
  EXPECT_EQ(http.Document.Size(), 12);

  LoopbackHttpServer stalled([](const RecordedRequest&) {
    Answer a = Raw({{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab"}});
    a.wait_for_close = true;
    return a;
  });
  http.Timeout = 300;
  EXPECT_FALSE(http.HTTPMethod("GET", stalled.Url("/")));
  EXPECT_EQ(http.Sock.LastError, 28);
  EXPECT_EQ(http.ResultCode, 200);
  EXPECT_EQ(http.Document.Bytes(), "ab");
}

// A server that takes the request and then says nothing: the caller's window must still be
// answered, every slice, for the whole wait. A watchdog thread measures the longest gap.
TEST(THTTPSendTest, AStalledServerStillLetsTheCallerHandleItsWindow) {
  LoopbackHttpServer stalled([](const RecordedRequest&) {
    Answer a;
    a.wait_for_close = true;
    return a;
  });
  net::THTTPSend http;
  http.Timeout = 1500;
  testing_support::PumpWatchdog watchdog;
  http.WhileWaiting = [&watchdog] { watchdog.Pump(); };
  EXPECT_FALSE(http.HTTPMethod("GET", stalled.Url("/")));
  const auto longest = watchdog.Stop();
  EXPECT_EQ(http.Sock.LastError, 28);
  EXPECT_LT(longest, 1000ms) << "the longest time the window went unanswered";
  EXPECT_GE(watchdog.pumps(), 4) << "a call every " << net::kWaitSliceMs << " ms";
  std::cout << "[ measured ] longest gap " << longest.count() << " ms over " << watchdog.pumps() << " calls\n";
}

TEST(THTTPSendTest, AnExceptionFromTheWaitingHookAbandonsTheTransfer) {
  LoopbackHttpServer stalled([](const RecordedRequest&) {
    Answer a;
    a.wait_for_close = true;
    return a;
  });
  net::THTTPSend http;
  http.WhileWaiting = [] { throw std::runtime_error("window gone"); };
  EXPECT_THROW(http.HTTPMethod("GET", stalled.Url("/")), std::runtime_error);
  http.WhileWaiting = nullptr;
  LoopbackHttpServer server([](const RecordedRequest&) { return Ok("fine"); });
  EXPECT_TRUE(http.HTTPMethod("GET", server.Url("/"))) << "the session stays usable";
  EXPECT_EQ(http.Document.Bytes(), "fine");
}

TEST(THTTPSendTest, TheBodyCanStreamToAFile) {
  LoopbackHttpServer server([](const RecordedRequest&) { return Ok(std::string(100000, 'z')); });
  testing_support::TempFolder dir;
  net::THTTPSend http;
  http.Document.StreamToFile(dir.path() + "body.bin");
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/")));
  EXPECT_EQ(http.Document.Size(), 100000);
  EXPECT_TRUE(http.Document.Bytes().empty());
  http.Document.StreamToMemory();
  EXPECT_EQ(testing_support::ReadFile(dir.path() + "body.bin"), std::string(100000, 'z'));
}

class THTTPSendTlsTest : public testing_support::CertificatesSuite {};

TEST_F(THTTPSendTlsTest, ACertificateFromTheConfiguredAuthorityIsTrusted) {
  auto tls = std::make_shared<testing_support::TlsServerContext>(certs_->LoopbackCert(), certs_->LoopbackKey());
  LoopbackHttpServer server([](const RecordedRequest&) { return Ok("secure"); }, tls);
  net::THTTPSend http;
  EXPECT_FALSE(http.HTTPMethod("GET", server.Url("/"))) << "unknown authority accepted";
  EXPECT_EQ(http.Sock.LastError, 60);
  http.Sock.SSL.CaFile = certs_->CaFile();
  http.CloseConnection();
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/"))) << http.Sock.LastErrorDesc;
  EXPECT_EQ(http.Document.Bytes(), "secure");
}

TEST_F(THTTPSendTlsTest, ACertificateForAnotherHostIsRefused) {
  auto tls = std::make_shared<testing_support::TlsServerContext>(certs_->OtherHostCert(), certs_->OtherHostKey());
  LoopbackHttpServer server([](const RecordedRequest&) { return Ok("secure"); }, tls);
  net::THTTPSend http;
  http.Sock.SSL.CaFile = certs_->CaFile();
  EXPECT_FALSE(http.HTTPMethod("GET", server.Url("/")));
  EXPECT_EQ(http.Sock.LastError, 60);
  EXPECT_EQ(http.ResultCode, 0);
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace

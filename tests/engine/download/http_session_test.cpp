/*
 * Runs the engine's HTTP session against loopback servers to check what carries over between
 * requests, which results count as success, how progress reaches the bar and how one redirect is
 * taken. The usual path is ConfiguraHTTP, AttachProgress, then HTTPMethod, during which the status
 * hook moves the bar; FollowRedirect then acts on the answer. The tests share httpAtual, the
 * engine's pointer to the session in progress. It points at a local of the test, so a guard or the
 * test itself clears it before that local is gone.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/download/current_session.h"
#include "engine/dtm_update.h"
#include "net/http_send.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/loopback_http_server.h"

namespace {

using testing_support::RecordingBar;

using testing_support::Answer;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using namespace std::chrono_literals;

class EngineHttpTest : public testing_support::EngineFixture {
 protected:
  // Window mode with a bar is the starting state; tests of another mode switch it themselves. bar_
  // is already constructed when this body takes its address.
  EngineHttpTest() { engine_.SetRunMode(engine::RunMode::kWindow, &bar_); }

  RecordingBar bar_;
};

TEST_F(EngineHttpTest, ASessionStartsItsNextRequestClean) {
  LoopbackHttpServer server([](const RecordedRequest&) {
    Answer a = Answer::Full(200, "OK", {"X-Old: 1"}, "old body");
    // The server keeps the connection open, so the second connection counted below comes from the
    // session giving up the first, not from the server closing it.
    a.close_after = false;
    return a;
  });
  net::THTTPSend http;
  engine_.ConfiguraHTTP(http, "");
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/1")));
  engine_.ConfiguraHTTP(http, "");
  EXPECT_EQ(http.Document.Size(), 0);
  EXPECT_TRUE(http.Headers.empty());
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/2")));
  EXPECT_EQ(server.Connections(), 2);
}

TEST_F(EngineHttpTest, DownloadOKWantsNoSocketErrorAndASuccessStatus) {
  struct Case {
    int code, error;
    bool ok;
  };
  // Both conditions must hold. With no socket error, 99 fails and 100 passes, and 299 still
  // passes; 200 with error 18 fails despite its good status.
  for (const Case& c :
       {Case{200, 0, true}, Case{204, 0, true}, Case{100, 0, true}, Case{299, 0, true}, Case{99, 0, false},
        Case{301, 0, false}, Case{404, 0, false}, Case{500, 0, false}, Case{200, 18, false}, Case{0, 7, false}}) {
    net::THTTPSend http;
    http.ResultCode = c.code;
    http.Sock.LastError = c.error;
    EXPECT_EQ(engine_.DownloadOK(http), c.ok) << c.code << "/" << c.error;
  }
}

TEST_F(EngineHttpTest, TheHookIsAttachedOnlyUnderTheWindowAndForgottenWithItsSession) {
  {
    net::THTTPSend http;
    // Declared after http and so destroyed before it: httpAtual is cleared while the session it
    // points at still exists.
    engine::ForgetCurrentSession esquece(engine_);
    engine_.AttachProgress(http);
    EXPECT_EQ(engine_.httpAtual, &http);
    EXPECT_TRUE(static_cast<bool>(http.Sock.OnStatus));
  }
  EXPECT_EQ(engine_.httpAtual, nullptr);
  engine_.SetRunMode(engine::RunMode::kHeadless, nullptr);
  net::THTTPSend http;
  engine_.AttachProgress(http);
  EXPECT_EQ(engine_.httpAtual, nullptr);
  EXPECT_FALSE(static_cast<bool>(http.Sock.OnStatus));
}

TEST_F(EngineHttpTest, WithoutABarOrASessionTheHookChangesNothing) {
  net::THTTPSend http;
  // With a length already known, a bar that stays still can only be due to the missing session or
  // the missing bar.
  http.DownloadSize = 10;
  engine_.httpAtual = nullptr;
  engine_.StatusHTTP(http.Sock, net::HR_ResolvingBegin, "");
  engine_.StatusHTTP(http.Sock, net::HR_ReadCount, "");
  EXPECT_TRUE(bar_.maxima.empty());
  // The opposite half: a current session, but no bar to move.
  engine_.SetRunMode(engine::RunMode::kWindow, nullptr);
  engine_.httpAtual = &http;
  engine_.StatusHTTP(http.Sock, net::HR_ResolvingBegin, "");
  EXPECT_TRUE(bar_.maxima.empty());
  EXPECT_EQ(host_.messages, 0);
  // No guard here, so the pointer is cleared by hand; engine_ belongs to the fixture and outlives
  // http.
  engine_.httpAtual = nullptr;
}

TEST_F(EngineHttpTest, TheBarFollowsABodyOfAnnouncedLength) {
  std::vector<Answer::Piece> pieces = {{"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(1000, 'a')}};
  // The pauses spread the body over several reads: 1000 bytes come with the headers, then four
  // pieces of 1000, which makes the announced 5000.
  for (int i = 0; i < 4; ++i) pieces.push_back({std::string(1000, 'b'), 60ms});
  LoopbackHttpServer server([&](const RecordedRequest&) {
    Answer a;
    a.pieces = pieces;
    return a;
  });
  net::THTTPSend http;
  engine::ForgetCurrentSession esquece(engine_);
  engine_.ConfiguraHTTP(http, "");
  engine_.AttachProgress(http);
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/")));
  // The maximum is set to 0 as the connection begins and to 5000 once the length is known.
  EXPECT_EQ(bar_.maxima, (std::vector<int>{0, 5000}));
  EXPECT_EQ(bar_.max, 5000);
  EXPECT_EQ(bar_.position, 5000);
  ASSERT_FALSE(bar_.positions.empty());
  EXPECT_TRUE(std::is_sorted(bar_.positions.begin(), bar_.positions.end()));
  EXPECT_GE(host_.messages, 2) << "the window was let in as the bytes arrived";
  EXPECT_LE(host_.messages, static_cast<int>(bar_.positions.size())) << "only when the position changed";
}

TEST_F(EngineHttpTest, ABodyWithoutLengthLeavesTheBarStill) {
  LoopbackHttpServer server([](const RecordedRequest&) {
    Answer a;
    a.pieces = {{"HTTP/1.1 200 OK\r\n\r\nabc"}, {"def", 20ms}};
    return a;
  });
  // A starting position other than 0 makes any reset or move visible.
  bar_.position = 7;
  net::THTTPSend http;
  engine::ForgetCurrentSession esquece(engine_);
  engine_.ConfiguraHTTP(http, "");
  engine_.AttachProgress(http);
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/")));
  // Only the reset at the start of the connection arrives; without a length no maximum follows,
  // and no position.
  EXPECT_EQ(bar_.maxima, std::vector<int>{0});
  EXPECT_TRUE(bar_.positions.empty());
  EXPECT_EQ(bar_.position, 7);
  EXPECT_EQ(host_.messages, 0);
}

TEST_F(EngineHttpTest, AFailingBarDoesNotStopTheTransfer) {
  LoopbackHttpServer server([](const RecordedRequest&) { return Answer::Full(200, "OK", {}, "abc"); });
  bar_.fail = true;
  net::THTTPSend http;
  engine::ForgetCurrentSession esquece(engine_);
  engine_.ConfiguraHTTP(http, "");
  engine_.AttachProgress(http);
  EXPECT_TRUE(http.HTTPMethod("GET", server.Url("/")));
  EXPECT_EQ(http.Document.Bytes(), "abc");
}

// One answer of the first server and what the redirect step must make of it. The placeholders are
// needed because the servers' addresses are known only once they run.
struct RedirectCase {
  const char* name;
  std::vector<std::string> headers;  // "{target}" stands for the second server's address
  int status;
  bool followed;
  const char* url_after;  // "{target}", "{start}" or literal
};

class RedirectStepTest : public EngineHttpTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectStepTest, FollowsOneTrimmedLocation) {
  const RedirectCase& c = GetParam();
  LoopbackHttpServer target([](const RecordedRequest&) { return Answer::Full(200, "OK", {}, "250"); });
  const std::string target_url = target.Url("/pub/versao.txt");
  auto expand = [&](std::string s) {
    // Replaces the first placeholder only; 8 is the length of "{target}". Text without it comes
    // back unchanged.
    const std::size_t at = s.find("{target}");
    if (at != std::string::npos) s.replace(at, 8, target_url);
    return s;
  };
  LoopbackHttpServer start([&](const RecordedRequest&) {
    std::vector<std::string> headers;
    for (const std::string& h : c.headers) headers.push_back(expand(h));
    return Answer::Full(c.status, "Status", headers, "");
  });
  net::THTTPSend http;
  engine::ForgetCurrentSession esquece(engine_);
  std::string url = start.Url("/versao.txt");
  // Kept apart because FollowRedirect may change url in place.
  const std::string start_url = url;
  engine_.ConfiguraHTTP(http, "text/plain");
  engine_.AttachProgress(http);
  ASSERT_TRUE(http.HTTPMethod("GET", url));
  // An empty optional means no redirect was followed; otherwise it holds the result of the second
  // request.
  const std::optional<bool> outcome = engine_.FollowRedirect(http, url, "text/plain");
  EXPECT_EQ(outcome.has_value(), c.followed);
  const std::string after = c.url_after == std::string("{start}") ? start_url : expand(c.url_after);
  EXPECT_EQ(url, after);
  EXPECT_EQ(target.Requests().size(), c.followed ? 1u : 0u);
  if (c.followed) {
    EXPECT_TRUE(*outcome);
    EXPECT_EQ(http.Document.Bytes(), "250");
    EXPECT_EQ(engine_.httpAtual, &http);
    EXPECT_EQ(bar_.maxima.front(), 0);
    // One reset comes from the first request and one from the followed one, so the hook is still
    // attached after the step.
    EXPECT_EQ(std::count(bar_.maxima.begin(), bar_.maxima.end(), 0), 2) << "each connection empties the bar";
  }
}

// A 302 without a Location leaves the address empty, while a status that is no redirect leaves it
// as it was, even with a Location present.
INSTANTIATE_TEST_SUITE_P(Cases, RedirectStepTest,
                         ::testing::Values(RedirectCase{"Found", {"Location: {target}"}, 302, true, "{target}"},
                                           RedirectCase{
                                               "BlanksAround", {"Location:   {target} \t"}, 302, true, "{target}"},
                                           RedirectCase{"LowerCaseName", {"location: {target}"}, 301, true, "{target}"},
                                           RedirectCase{"NoLocation", {"X-Other: 1"}, 302, false, ""},
                                           RedirectCase{"NotARedirect", {"Location: {target}"}, 200, false, "{start}"},
                                           RedirectCase{"ErrorStatus", {"Location: {target}"}, 404, false, "{start}"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

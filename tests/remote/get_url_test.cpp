/*
 * Runs directory lookups against loopback HTTP servers and checks what comes back, what went over
 * the wire and which pauses were made. Lookup asks for base, key and ".json"; an answer that is no
 * redirect ends it, whatever its status, while a broken exchange is repeated after growing waits.
 * The fixture gathers those waits in waits_, so an empty waits_ means that nothing was retried. A
 * failure comes back as an empty string, which a null value gives too; the lookup_failed callback
 * of context_ tells the two apart.
 */
#include "remote/get_urls.h"

#include <gtest/gtest.h>

#include "tests/fixtures/directory_lookup.h"
#include "tests/fixtures/loopback_http_server.h"

namespace {

using testing_support::Answer;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using namespace std::chrono_literals;

// A directory on loopback.
using GetUrlTest = testing_support::DirectoryLookupFixture;

struct BodyCase {
  const char* name;
  std::string body;
  std::string value;
};

class GetUrlBodyTest : public GetUrlTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(GetUrlBodyTest, QuotesGoAndNullMeansNothing) {
  LoopbackHttpServer server([&](const RecordedRequest&) { return Answer::Full(200, "OK", {}, GetParam().body); });
  EXPECT_EQ(Lookup(server.Url("/dir/"), "URLDOWNLOAD"), GetParam().value);
  EXPECT_TRUE(waits_.empty());
}

// Double quotes are taken out wherever they stand, not just at the ends: "a\"b" loses three quotes
// and keeps its backslash, giving a\b. null is recognised in upper, lower or mixed case, but only
// as the whole body; with a line break behind it, it is an ordinary value.
INSTANTIATE_TEST_SUITE_P(Cases, GetUrlBodyTest,
                         ::testing::Values(BodyCase{"Address", "\"https://h.example/pub/\"", "https://h.example/pub/"},
                                           BodyCase{"QuotesInside", "\"a\\\"b\"", "a\\b"}, BodyCase{"Null", "null", ""},
                                           BodyCase{"NullMixedCase", "Null", ""}, BodyCase{"NullUpper", "NULL", ""},
                                           BodyCase{"NullWithLineBreak", "null\n", "null\n"},
                                           BodyCase{"EmptyString", "\"\"", ""},
                                           BodyCase{"Object", "{\"a\":\"x\",\"b\":1}", "{a:x,b:1}"},
                                           BodyCase{"NotTrimmed", " \"x\" ", " x "}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(GetUrlTest, TheLookupAddressIsBaseKeyAndJsonWithTheDirectorysAgent) {
  LoopbackHttpServer server([](const RecordedRequest&) { return Answer::Full(200, "OK", {}, "\"x\""); });
  ASSERT_EQ(Lookup(server.Url("/base/"), "URLPOSTERROS"), "x");
  const RecordedRequest r = server.Requests().at(0);
  EXPECT_EQ(r.request_line, "GET /base/URLPOSTERROS.json HTTP/1.1");
  // The whole list is compared, so an added, missing or reordered header fails the test.
  EXPECT_EQ(r.header_lines, (std::vector<std::string>{"Host: 127.0.0.1:" + std::to_string(server.port()),
                                                      "Keep-Alive: 300", "Connection: keep-alive",
                                                      "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) "
                                                      "Gecko/20100101 Firefox/112.0"}));
}

TEST_F(GetUrlTest, AnErrorStatusIsAnAnswerNotRetried) {
  // The body would give x under a 200, so the empty result comes from the status.
  LoopbackHttpServer server([](const RecordedRequest&) { return Answer::Full(404, "Not Found", {}, "\"x\""); });
  EXPECT_EQ(Lookup(server.Url("/"), "URLDOWNLOAD"), "");
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(waits_.empty());
}

TEST_F(GetUrlTest, OneRedirectIsFollowed) {
  // Filled in after the server is up, since its port is not known before; the handler reads it by
  // reference, and being declared first it outlives the server.
  std::string self;
  LoopbackHttpServer target([&](const RecordedRequest& r) {
    if (r.Target() != "/new.json") return Answer::Full(301, "Moved", {"Location: " + self + "/again.json"}, "");
    return Answer::Full(200, "OK", {}, "\"found\"");
  });
  self = target.Url("");
  LoopbackHttpServer directory([&](const RecordedRequest&) {
    // The two blanks before the address and the one after it must be stripped for the target to
    // see exactly /new.json.
    return Answer::Full(301, "Moved Permanently", {"Location:  " + target.Url("/new.json") + " "}, "");
  });
  EXPECT_EQ(Lookup(directory.Url("/"), "URLDOWNLOAD"), "found");
  EXPECT_EQ(target.Requests().at(0).Target(), "/new.json");

  // The redirected answer is not examined for a further redirect.
  EXPECT_EQ(Lookup(target.Url("/"), "moved"), "");
  // One request from the first lookup, then /moved.json and the /again.json it points to; that
  // answer is a 301 as well and is left there.
  ASSERT_EQ(target.Requests().size(), 3u);
  EXPECT_EQ(target.Requests()[2].Target(), "/again.json");
  EXPECT_TRUE(waits_.empty());
}

TEST_F(GetUrlTest, ARedirectWithoutLocationGoesNowhereThenRetries) {
  LoopbackHttpServer server([](const RecordedRequest&) { return Answer::Full(302, "Found", {}, ""); });
  EXPECT_EQ(Lookup(server.Url("/"), "URLDOWNLOAD"), "");
  EXPECT_EQ(server.Requests().size(), 1u) << "the empty address and the retries reach no server";
  // Wait n lasts n times 500 ms, and there are five because none follows the sixth and last
  // attempt.
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{500ms, 1000ms, 1500ms, 2000ms, 2500ms}));
}

TEST_F(GetUrlTest, AnUnreachableDirectoryCostsSixRequestsAndGrowingWaits) {
  const std::string url = "http://127.0.0.1:" + std::to_string(testing_support::RefusedLoopbackPort()) + "/";
  EXPECT_EQ(Lookup(url, "URLDOWNLOAD"), "");
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{500ms, 1000ms, 1500ms, 2000ms, 2500ms}));
}

TEST_F(GetUrlTest, ARetryThatSucceedsEndsTheRetries) {
  int seen = 0;
  LoopbackHttpServer server([&](const RecordedRequest&) {
    // The first two answers are cut short: the exchange does not complete.
    if (++seen <= 2) {
      // Fifty bytes are announced and two are sent, so the client sees a transfer that ends early
      // although the status line says 200.
      Answer a;
      a.pieces.push_back({"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n\"x"});
      return a;
    }
    return Answer::Full(200, "OK", {}, "\"third\"");
  });
  EXPECT_EQ(Lookup(server.Url("/"), "K"), "third");
  EXPECT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(server.Connections(), 3) << "every retry opens a new connection";
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{500ms, 1000ms}));
}

// Whoever looks a key up is told when the lookup got no usable answer, with the status that tells a
// refusing proxy from a missing publisher; a missing key is an answer, and nobody is told.
TEST_F(GetUrlTest, AFailedLookupIsToldWithItsStatus) {
  struct Case {
    const char* name;
    int status;
    const char* reason;
    const char* body;
    bool told;
  };
  // The escape character in the first reason must come out as the four visible characters \x1B, so
  // that no raw control code gets into the text handed to the callback.
  for (const Case& c : {Case{"a proxy that refuses", 403, "Forbidden\x1b[2J", "denied", true},
                        Case{"no such directory", 404, "Not Found", "", true},
                        Case{"a missing key", 200, "OK", "null", false}, Case{"a value", 200, "OK", "\"x\"", false}}) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server([&](const RecordedRequest&) { return Answer::Full(c.status, c.reason, {}, c.body); });
    std::vector<std::string> told;
    // Set anew in each round, because told belongs to the round and the callback holds a reference
    // to it.
    context_.lookup_failed = [&](const std::string& key, const std::string& exchange) {
      told.push_back(key + "|" + exchange);
    };
    Lookup(server.Url("/dir/"), "URLDOWNLOADVEXA");
    if (!c.told) {
      EXPECT_TRUE(told.empty());
      continue;
    }
    ASSERT_EQ(told.size(), 1u);
    // LastError is 0 and its description empty because the exchange itself completed; the status
    // alone makes it a failure.
    EXPECT_EQ(told[0], "URLDOWNLOADVEXA|ResultCode:" + std::to_string(c.status) + "\r\nResultString:" +
                           (c.status == 403 ? std::string("Forbidden\\x1B[2J") : std::string(c.reason)) +
                           "\r\nLastError:0\r\nLastErrorDesc:\r\nUrl:" + server.Url("/dir/URLDOWNLOADVEXA.json"));
  }

  // No connection at all: told once, after the retries.
  std::vector<std::string> told;
  context_.lookup_failed = [&](const std::string& key, const std::string&) { told.push_back(key); };
  Lookup("http://127.0.0.1:" + std::to_string(testing_support::RefusedLoopbackPort()) + "/", "URLDOWNLOAD");
  EXPECT_EQ(told, std::vector<std::string>{"URLDOWNLOAD"});
}

}  // namespace

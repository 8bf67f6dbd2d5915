// The maker's static server the tests start (Debian's nginx on loopback) answers validators and
// ranges the way the download relies on, and its access log tells each request's status, bytes
// and headers. Requests by curl, as any client would make them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/fixtures/nginx_publisher.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_bytes.h"

namespace {

using testing_support::NginxPublisher;
using testing_support::ServedRequest;

// Puts one 100000-byte file in a temp folder, serves it with nginx and asks for it with curl under
// different conditional and range headers. Each test compares what curl received or how it exited,
// what nginx wrote to its access log, or both. The fixture's own first request supplies the
// validators and the first log line, so later counts start from one. A log line may arrive after
// curl has ended, so the table test waits for it before reading.
constexpr std::int64_t kSize = 100000;
const char* const kPackage = "/Atualiza_Vexa.7z";

struct CurlAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case name -> value
  int exit_code = 0;

  // An absent header reads as an empty string, so a case that expects no Content-Range simply
  // compares with "".
  std::string Header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// One request by curl with these header lines; the body goes nowhere.
CurlAnswer Ask(const std::string& url, const std::vector<std::string>& headers = {}) {
  // With the body sent to /dev/null and -D - writing the headers to standard output, result.out
  // holds header lines only.
  std::vector<std::string> argv = {"/usr/bin/curl", "-s", "-o", "/dev/null", "-D", "-"};
  for (const std::string& h : headers) argv.insert(argv.end(), {"-H", h});
  argv.push_back(url);
  const auto result = testing_support::RunProgram(argv, "/");
  CurlAnswer answer;
  answer.exit_code = result.exit_code;
  std::size_t start = 0;
  // The blank line that ends the headers matches neither branch below, and text without a closing
  // CRLF is left out.
  for (std::size_t end; (end = result.out.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = result.out.substr(start, end - start);
    if (line.starts_with("HTTP/")) {
      // For "HTTP/1.1 304 Not Modified" the first space is at 8, so the three characters from 9
      // give 304.
      answer.status = std::stoi(line.substr(line.find(' ') + 1, 3));
    } else if (const std::size_t colon = line.find(": "); colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      // The cast to unsigned char matters: std::tolower is undefined for a negative char.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      answer.headers[name] = line.substr(colon + 2);
    }
  }
  return answer;
}

class NginxAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::WriteFile(www_.path() + "Atualiza_Vexa.7z", testing_support::RandomBytes(kSize, 24));
    const CurlAnswer first = Ask(nginx_.Url("Atualiza_Vexa.7z"));
    // A fatal failure here keeps the test body from running with empty validators.
    ASSERT_EQ(first.status, 200);
    etag_ = first.Header("etag");
    last_modified_ = first.Header("last-modified");
    // Its access-log line is there before a test counts the lines.
    nginx_.WaitForServed(1);
  }

  testing_support::TempFolder www_;
  // Must stay declared after www_, whose path it takes; being destroyed first, the server also
  // goes before its folder does.
  NginxPublisher nginx_{www_.path()};
  std::string etag_, last_modified_;
};

TEST_F(NginxAnswersTest, GivesAStrongETagAndALastModifiedWithTheFile) {
  // A weak ETag begins with W/ and so fails the opening quote check, as does an empty one.
  EXPECT_TRUE(etag_.starts_with("\"") && etag_.ends_with("\"")) << etag_;
  EXPECT_TRUE(last_modified_.ends_with(" GMT")) << last_modified_;
  const auto served = nginx_.Served();
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].status, 200);
  EXPECT_EQ(served[0].bytes, kSize);
  EXPECT_EQ(served[0].method, "GET");
  EXPECT_EQ(served[0].target, kPackage);
  EXPECT_TRUE(served[0].whole);
}

// Each conditional or partial request against what nginx answers, sends and logs.
TEST_F(NginxAnswersTest, AnswersValidatorsAndRangesAsAStaticServerDoes) {
  struct Case {
    const char* what;
    std::vector<std::string> headers;
    int status;
    // Body bytes expected in the log; -1 leaves them unchecked, as for the 416, whose error page
    // has no fixed size here.
    std::int64_t bytes;
    std::string content_range;
  };
  const std::string total = "/" + std::to_string(kSize);
  const std::vector<Case> cases = {
      {"the ETag it gave", {"If-None-Match: " + etag_}, 304, 0, ""},
      {"another ETag", {"If-None-Match: \"other\""}, 200, kSize, ""},
      {"the Last-Modified it gave", {"If-Modified-Since: " + last_modified_}, 304, 0, ""},
      {"an earlier moment", {"If-Modified-Since: Mon, 01 Jan 2001 00:00:00 GMT"}, 200, kSize, ""},
      {"the rest from a byte", {"Range: bytes=60000-"}, 206, kSize - 60000, "bytes 60000-99999" + total},
      {"the rest if still the same",
       {"Range: bytes=60000-", "If-Range: " + etag_},
       206,
       kSize - 60000,
       "bytes 60000-99999" + total},
      {"the rest of another version", {"Range: bytes=60000-", "If-Range: \"other\""}, 200, kSize, ""},
      {"a range past the end", {"Range: bytes=100000-"}, 416, -1, "bytes */" + std::to_string(kSize)},
  };
  for (const Case& c : cases) {
    // Counted before the request, so the wait below is for this request's line and back() is that
    // line.
    const std::size_t before = nginx_.Served().size();
    const CurlAnswer answer = Ask(nginx_.Url("Atualiza_Vexa.7z"), c.headers);
    EXPECT_EQ(answer.status, c.status) << c.what;
    EXPECT_EQ(answer.Header("content-range"), c.content_range) << c.what;
    // nginx writes the access log's line once the answer is sent, maybe after curl has it.
    const auto served = nginx_.WaitForServed(before + 1);
    ASSERT_EQ(served.size(), before + 1) << c.what;
    const ServedRequest& logged = served.back();
    EXPECT_EQ(logged.status, c.status) << c.what;
    if (c.bytes >= 0) {
      EXPECT_EQ(logged.bytes, c.bytes) << c.what;
    }
    // Just the first header of a case is compared: 7, 15 and 19 are the lengths of the three
    // prefixes, and If-Range, always second, goes unchecked.
    EXPECT_EQ(logged.range, c.headers[0].starts_with("Range: ") ? c.headers[0].substr(7) : "") << c.what;
    EXPECT_EQ(logged.if_none_match, c.headers[0].starts_with("If-None-Match: ") ? c.headers[0].substr(15) : "")
        << c.what;
    EXPECT_EQ(logged.if_modified_since, c.headers[0].starts_with("If-Modified-Since: ") ? c.headers[0].substr(19) : "")
        << c.what;
  }
  // Four whole files (the fixture's request and three 200 cases) and two rests of 40000 make
  // 480000 bytes; the 304s add none. The 416 must stay the last case, since its logged size is
  // taken from back().
  EXPECT_EQ(nginx_.BytesServed(kPackage), kSize * 4 + (kSize - 60000) * 2 + nginx_.Served().back().bytes);
}

TEST_F(NginxAnswersTest, AFileChangedInPlaceGetsANewETag) {
  // These 17 bytes differ in length from the first file, and nginx builds the ETag from
  // modification time and size, so it changes even within the same second.
  testing_support::WriteFile(www_.path() + "Atualiza_Vexa.7z", "a smaller package");
  const CurlAnswer answer = Ask(nginx_.Url("Atualiza_Vexa.7z"), {"If-None-Match: " + etag_});
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.Header("etag"), etag_);
}

TEST_F(NginxAnswersTest, AMissingFileIs404) {
  EXPECT_EQ(Ask(nginx_.Url("Atualiza_Vexa.7z.minisig")).status, 404);
  nginx_.WaitForServed(1);
  EXPECT_EQ(nginx_.ServedFor("/Atualiza_Vexa.7z.minisig").at(0).status, 404);
}

TEST_F(NginxAnswersTest, OnceStoppedNothingAnswersOnItsPortAndItsLogStaysReadable) {
  nginx_.Stop();
  EXPECT_EQ(Ask(nginx_.Url("Atualiza_Vexa.7z")).exit_code, 7) << "curl could not connect";
  // The one line is the fixture's request; the refused one never reached nginx.
  EXPECT_EQ(nginx_.Served().size(), 1u);
}

}  // namespace

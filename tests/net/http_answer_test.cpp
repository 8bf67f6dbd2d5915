// The head of an answer read as plain text: the status line, the headers the session acts on,
// and whether a partial answer continues the bytes held.
#include "net/http_answer.h"

#include <gtest/gtest.h>

namespace {

// The two functions are checked independently, so a line that is no status line still has an
// expected code and reason.
struct StatusCase {
  const char* name;
  std::string line;
  bool is_status_line;
  int code;
  std::string reason;
};

class StatusLineTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLineTest, CodeAndReasonFollowTheBlanks) {
  const StatusCase& c = GetParam();
  EXPECT_EQ(net::IsStatusLine(c.line), c.is_status_line);
  // ParseStatusLine does not look at what precedes the first blank: "Content-Length: 5" yields
  // code 5. A caller therefore has to ask IsStatusLine before it believes the code.
  const net::StatusLine status = net::ParseStatusLine(c.line);
  EXPECT_EQ(status.code, c.code);
  EXPECT_EQ(status.reason, c.reason);
}

// The code is the text between the first and the second blank, and the reason is all that follows,
// kept as it is. With two blanks before the code the text between them is empty, so the code is 0
// and the reason "200 OK". Text that is not wholly a number, or a number too large for int, also
// gives 0, but the reason is still read.
INSTANTIATE_TEST_SUITE_P(Cases, StatusLineTest,
                         ::testing::Values(StatusCase{"Http10", "HTTP/1.0 200 OK", true, 200, "OK"},
                                           StatusCase{"Http11", "HTTP/1.1 404 Not Found", true, 404, "Not Found"},
                                           StatusCase{"Http2WithoutReason", "HTTP/2 204", true, 204, ""},
                                           StatusCase{"BlankAfterTheCode", "HTTP/1.1 206 ", true, 206, ""},
                                           StatusCase{"ReasonKeepsItsBlanks", "HTTP/1.1 302 Moved  Temporarily ", true,
                                                      302, "Moved  Temporarily "},
                                           StatusCase{"NoBlank", "HTTP/1.1", true, 0, ""},
                                           StatusCase{"CodeNotANumber", "HTTP/1.1 2OO OK", true, 0, "OK"},
                                           StatusCase{"CodeWithTrailingLetters", "HTTP/1.1 200x OK", true, 0, "OK"},
                                           StatusCase{"TwoBlanksBeforeTheCode", "HTTP/1.1  200 OK", true, 0, "200 OK"},
                                           StatusCase{"CodeBeyondInt", "HTTP/1.1 99999999999 OK", true, 0, "OK"},
                                           StatusCase{"LowerCaseIsNoStatusLine", "http/1.1 200 OK", false, 200, "OK"},
                                           StatusCase{"HeaderLine", "Content-Length: 5", false, 5, ""}),
                         [](const auto& p) { return std::string(p.param.name); });

// A bare line feed comes off as well as the pair, while blanks before it stay because they belong
// to the value. A line end in the middle of the text is left alone.
TEST(AnswerLineTest, OnlyTheLineEndComesOff) {
  EXPECT_EQ(net::WithoutLineEnd("Content-Length: 5\r\n"), "Content-Length: 5");
  EXPECT_EQ(net::WithoutLineEnd("X: a \n"), "X: a ");
  EXPECT_EQ(net::WithoutLineEnd("\r\n"), "");
  EXPECT_EQ(net::WithoutLineEnd("X: a\r\nb"), "X: a\r\nb");
}

struct HeaderCase {
  const char* name;
  std::string line;
  bool content_range;
  bool chunked;
};

class HeaderMatchTest : public ::testing::TestWithParam<HeaderCase> {};

// Both questions are put to each line, so a line that answers one must also be turned down by the
// other.
TEST_P(HeaderMatchTest, NameInAnyCaseRightAtTheStartThenAColon) {
  const HeaderCase& c = GetParam();
  // The name is asked for in lower case, while the lines in the table spell it in several ways.
  EXPECT_EQ(net::HeaderNamed(c.line, "content-range"), c.content_range);
  EXPECT_EQ(net::AnnouncesChunked(c.line), c.chunked);
}

// The colon has to follow the name directly, which rules out both "Content-Ranges:" and
// "Content-Range :". For chunked the value counts too: it is found after another coding, as in
// "gzip, chunked", with case and surrounding blanks or tabs ignored, but not under a different
// header name.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderMatchTest,
    ::testing::Values(HeaderCase{"AsSent", "Content-Range: bytes 0-1/2", true, false},
                      HeaderCase{"LowerCase", "content-range:bytes 0-1/2", true, false},
                      HeaderCase{"UpperCase", "CONTENT-RANGE: bytes 0-1/2", true, false},
                      HeaderCase{"BlankBeforeTheName", " Content-Range: bytes 0-1/2", false, false},
                      HeaderCase{"BlankBeforeTheColon", "Content-Range : bytes 0-1/2", false, false},
                      HeaderCase{"LongerName", "Content-Ranges: bytes 0-1/2", false, false},
                      HeaderCase{"NameAlone", "Content-Range", false, false},
                      HeaderCase{"Chunked", "Transfer-Encoding: chunked", false, true},
                      HeaderCase{"ChunkedAnyCaseWithBlanks", "transfer-encoding:  CHUNKED \t", false, true},
                      HeaderCase{"ChunkedAfterAnotherCoding", "Transfer-Encoding: gzip, chunked", false, true},
                      HeaderCase{"IdentityCoding", "Transfer-Encoding: identity", false, false},
                      HeaderCase{"ChunkedInAnotherHeader", "X-Note: chunked", false, false},
                      HeaderCase{"BlankBeforeTransferEncoding", " Transfer-Encoding: chunked", false, false}),
    [](const auto& p) { return std::string(p.param.name); });

struct RangeCase {
  const char* name;
  // The status line comes first, as in a received head, so the search has to pass over a line that
  // is no header.
  std::vector<std::string> headers;
  // Number of body bytes already there, and so the offset at which the rest must start.
  std::int64_t held;
  // Length of the partial body itself, not of the whole one. Zero is a real length here; an answer
  // without a length carries net::kLengthNotAnnounced instead.
  std::int64_t announced;
  bool continues;
};

class ContentRangeTest : public ::testing::TestWithParam<RangeCase> {};

// Three things have to agree: the first offset equals held, the last offset plus one equals the
// total, and the announced length equals last minus first plus one. For "bytes 4-9/10" with 4
// held, 9 + 1 is 10 and 9 - 4 + 1 is 6. Joining a part that fails one of these would leave a gap,
// an overlap or a short body.
TEST_P(ContentRangeTest, OnlyTheExactRestOfTheHeldBodyContinuesIt) {
  const RangeCase& c = GetParam();
  EXPECT_EQ(net::ContinuesHeldBytes(c.headers, c.held, c.announced), c.continues);
}

const std::string kStatus = "HTTP/1.1 206 Partial Content";

// The wrong ranges mostly break one rule and keep the others: "3-9/10" announces its correct 7
// bytes and fails only on its start. Without an announced length that comparison is dropped, but
// start and end still count. When the header appears twice the first one decides, even if the
// second would fit. Near the 64-bit limit, last plus one must not overflow: with last at
// 9223372036854775807 the sum could wrap round to the negative total of one case and seem to
// match. Signed numbers are refused too, though -2 + 1 would equal a total of -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentRangeTest,
    ::testing::Values(
        RangeCase{"ContinuesAtTheHeldBytes", {kStatus, "Content-Range: bytes 4-9/10"}, 4, 6, true},
        RangeCase{"AnyCaseAndNoBlank", {kStatus, "content-RANGE:bytes 4-9/10"}, 4, 6, true},
        RangeCase{"BlanksAfterTheTotal", {kStatus, "Content-Range: bytes 4-9/10 \t"}, 4, 6, true},
        RangeCase{"StartsBefore", {kStatus, "Content-Range: bytes 3-9/10"}, 4, 7, false},
        RangeCase{"StartsAtZero", {kStatus, "Content-Range: bytes 0-9/10"}, 4, 10, false},
        RangeCase{"StartsAfter", {kStatus, "Content-Range: bytes 5-9/10"}, 4, 5, false},
        RangeCase{"EndsBeforeTheTotal", {kStatus, "Content-Range: bytes 4-8/10"}, 4, 5, false},
        RangeCase{"EndsBeyondTheTotal", {kStatus, "Content-Range: bytes 4-10/10"}, 4, 7, false},
        RangeCase{"AnnouncedLengthDiffers", {kStatus, "Content-Range: bytes 4-9/10"}, 4, 5, false},
        RangeCase{"NothingAnnounced", {kStatus, "Content-Range: bytes 4-9/10"}, 4, 0, false},
        RangeCase{"UnknownFirstAndLast", {kStatus, "Content-Range: bytes */10"}, 4, 6, false},
        RangeCase{"UnknownTotal", {kStatus, "Content-Range: bytes 4-9/*"}, 4, 6, false},
        RangeCase{"OtherUnit", {kStatus, "Content-Range: items 4-9/10"}, 4, 6, false},
        RangeCase{"UnitInCapitals", {kStatus, "Content-Range: BYTES 4-9/10"}, 4, 6, false},
        RangeCase{"BlankInsideTheRange", {kStatus, "Content-Range: bytes 4 -9/10"}, 4, 6, false},
        RangeCase{"SignedFirst", {kStatus, "Content-Range: bytes +4-9/10"}, 4, 6, false},
        RangeCase{"Junk", {kStatus, "Content-Range: junk"}, 4, 6, false},
        RangeCase{"Empty", {kStatus, "Content-Range:"}, 4, 6, false},
        RangeCase{"NoContentRange", {kStatus, "Content-Length: 6"}, 4, 6, false},
        RangeCase{
            "FirstLineDecides", {kStatus, "Content-Range: bytes 0-9/10", "Content-Range: bytes 4-9/10"}, 4, 6, false},
        RangeCase{"LargestTotal",
                  {kStatus, "Content-Range: bytes 4-9223372036854775806/9223372036854775807"},
                  4,
                  9223372036854775803,
                  true},
        RangeCase{"TotalBeyond64Bits",
                  {kStatus, "Content-Range: bytes 4-9223372036854775807/9223372036854775808"},
                  4,
                  9223372036854775804,
                  false},
        RangeCase{"LastAtTheLimitWithNegativeTotal",
                  {kStatus, "Content-Range: bytes 4-9223372036854775807/-9223372036854775808"},
                  4,
                  9223372036854775804,
                  false},
        RangeCase{"FirstBeyond64Bits", {kStatus, "Content-Range: bytes 99999999999999999999-9/10"}, 4, 6, false},
        RangeCase{"NegativeTotal", {kStatus, "Content-Range: bytes 4--2/-1"}, 4, 0, false},
        RangeCase{"ChunkedContinues", {kStatus, "Content-Range: bytes 4-9/10"}, 4, net::kLengthNotAnnounced, true},
        RangeCase{"ChunkedStartsAfter", {kStatus, "Content-Range: bytes 5-9/10"}, 4, net::kLengthNotAnnounced, false},
        RangeCase{"ChunkedEndsBefore", {kStatus, "Content-Range: bytes 4-8/10"}, 4, net::kLengthNotAnnounced, false},
        RangeCase{"ChunkedWithoutContentRange", {kStatus}, 4, net::kLengthNotAnnounced, false},
        RangeCase{"WholeBodyFromNothing", {kStatus, "Content-Range: bytes 0-9/10"}, 0, 10, true},
        RangeCase{"PartFromNothing", {kStatus, "Content-Range: bytes 2-9/10"}, 0, 8, false}),
    [](const auto& p) { return std::string(p.param.name); });

struct ValidatorCase {
  const char* name;
  std::vector<std::string> headers;
  // Empty when the head offers neither header.
  std::string validator;
};

class AnswerValidatorTest : public ::testing::TestWithParam<ValidatorCase> {};

// An ETag wins over Last-Modified wherever it stands in the head, so taking the first line that
// matches either name would be wrong.
TEST_P(AnswerValidatorTest, TheETagFirstThenTheDate) {
  EXPECT_EQ(net::AnswerValidator(GetParam().headers), GetParam().validator);
}

// The value is handed back as sent, with its quotes and the W/ mark of a weak tag; only the blank
// after the colon goes. As with the other headers, the name matches in any case but has to be
// complete, so "ETags" yields nothing.
INSTANTIATE_TEST_SUITE_P(Cases, AnswerValidatorTest,
                         ::testing::Values(ValidatorCase{"ETag", {kStatus, "ETag: \"v1\""}, "\"v1\""},
                                           ValidatorCase{"ETagAfterTheDate",
                                                         {kStatus, "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT",
                                                          "etag:W/\"v2\""},
                                                         "W/\"v2\""},
                                           ValidatorCase{"DateAlone",
                                                         {kStatus, "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT"},
                                                         "Tue, 01 Dec 2026 10:00:00 GMT"},
                                           ValidatorCase{"Neither", {kStatus, "Content-Length: 4"}, ""},
                                           ValidatorCase{"LongerName", {kStatus, "ETags: \"v1\""}, ""}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

/*
 * Checks the small text conversions used around HTTP exchanges, mostly as tables of input and
 * exact output. They cover Base64, a date and time written as a day number, the Location header
 * and the redirect decision built on it, the report lines of an exchange, and the trimming and
 * integer parsing helpers. The functions are called directly on values or on a THTTPSend filled in
 * by hand, so no request is sent. One test changes the process-wide number locale and has to put
 * it back.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "base/text.h"
#include "net/http_send.h"
#include "remote/base64.h"
#include "remote/day_number.h"
#include "remote/exchange_lines.h"
#include "remote/redirect_location.h"

namespace {

TEST(Base64Test, StandardAlphabetWithPadding) {
  // The last entry gives its length because the string would otherwise end at the null byte. Its
  // 24 bits split into 63, 63, 56 and 0, which gives "//4A" and shows that bytes above 127 are
  // taken as unsigned.
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"a", "YQ=="},
                                                       {"ab", "YWI="},
                                                       {"abc", "YWJj"},
                                                       {"a&b=c+d\r\ne", "YSZiPWMrZA0KZQ=="},
                                                       {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(remote::Base64(plain), encoded) << plain;
}

struct DayCase {
  const char* name;
  platform::LocalDateTime when;
  const char* text;
};

class DayNumberTest : public ::testing::TestWithParam<DayCase> {};

TEST_P(DayNumberTest, DaysSinceTheEndOf1899WithACommaAndFifteenDigits) {
  EXPECT_EQ(remote::DayNumberText(GetParam().when), GetParam().text);
}

// Day 0 is 30 December 1899, so six o'clock on the 31st is 1,25. For the afternoon case 14:06:10
// is 50770 seconds, and 50770 / 86400 = 0.5876157407..., cut to ten decimals because 45358 already
// uses five of the fifteen digits. Trailing zeros go, and at midnight the comma goes with them.
INSTANTIATE_TEST_SUITE_P(
    Cases, DayNumberTest,
    ::testing::Values(DayCase{"Afternoon", {2024, 3, 7, 14, 6, 10, 0}, "45358,5876157407"},
                      DayCase{"Midnight", {2024, 3, 7, 0, 0, 0, 0}, "45358"},
                      DayCase{"Noon", {2024, 3, 7, 12, 0, 0, 0}, "45358,5"},
                      DayCase{"FirstDay", {1899, 12, 31, 6, 0, 0, 0}, "1,25"},
                      DayCase{"LastMillisecondOfADay", {2000, 1, 1, 23, 59, 59, 999}, "36526,9999999884"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DayNumberTest, RegionalSettingsDoNotChangeTheSeparator) {
  // A process whose numbers use a comma already, and one whose use a point, write the same.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the text the pointer refers to.
  const std::string saved = previous ? previous : "C";
  const platform::LocalDateTime when{2024, 3, 7, 12, 0, 0, 0};
  for (const char* locale : {"C", "de_DE.UTF-8", "pt_BR.UTF-8"}) {
    // For a locale that is not installed the call fails and leaves the current one in place, so
    // the check still holds but repeats the previous locale.
    std::setlocale(LC_NUMERIC, locale);
    EXPECT_EQ(remote::DayNumberText(when), "45358,5") << locale;
  }
  // The locale belongs to the whole process, and tests that run later would inherit the changed
  // one.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

struct LocationCase {
  const char* name;
  std::vector<std::string> headers;
  const char* value;
};

class LocationValueTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(LocationValueTest, FirstLocationLineTrimmed) {
  EXPECT_EQ(remote::LocationValue(GetParam().headers), GetParam().value);
}

// The name is matched without regard to case and must be followed directly by a colon or an equals
// sign, so "Location : x" gives nothing. Only the first separator cuts: "Location=a:b" yields
// "a:b". A missing header and an empty one both give an empty value.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocationValueTest,
    ::testing::Values(
        LocationCase{"Plain", {"HTTP/1.1 302 Found", "Location: http://a/b"}, "http://a/b"},
        LocationCase{"LowerCaseAndBlanks", {"HTTP/1.1 302 Found", "location:   http://a/b \t"}, "http://a/b"},
        LocationCase{"FirstOfTwo", {"LOCATION:x", "Location: y"}, "x"},
        LocationCase{"BlankBeforeColon", {"Location : x"}, ""}, LocationCase{"EqualsSign", {"Location=a:b"}, "a:b"},
        LocationCase{"OtherHeadersOnly", {"X-Location: x", "Content-Length: 0"}, ""},
        LocationCase{"EmptyValue", {"Location:"}, ""}, LocationCase{"NoHeaders", {"HTTP/1.1 301 Moved"}, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// Every request reads a redirect through TakeRedirect: a status from 300 to 399 is one (304 too,
// unless the request offered validators and takes it as its answer), and only then does the
// address change, to the Location given, empty when there is none.
TEST(TakeRedirectTest, OnlyA3xxAnswerIsARedirectAndA304OnlyWhenAskedSo) {
  using remote::NotModified;
  struct Case {
    int status;
    NotModified not_modified;
    std::vector<std::string> headers;
    bool redirect;
    const char* url_after;
  };
  // The pairs 299/300 and 399/400 fix both ends of the range. Status 302 with kAnswer is still a
  // redirect, while 304 changes its result with that setting. Status 0 leaves the address alone
  // even though a Location is present.
  const Case cases[] = {
      {200, NotModified::kRedirect, {"Location: http://b/"}, false, "http://a/"},
      {299, NotModified::kRedirect, {"Location: http://b/"}, false, "http://a/"},
      {300, NotModified::kRedirect, {"Location: http://b/"}, true, "http://b/"},
      {302, NotModified::kAnswer, {"Location: http://b/"}, true, "http://b/"},
      {304, NotModified::kRedirect, {"Location: http://b/"}, true, "http://b/"},
      {304, NotModified::kAnswer, {"Location: http://b/"}, false, "http://a/"},
      {307, NotModified::kRedirect, {}, true, ""},
      {399, NotModified::kRedirect, {"Location: http://b/"}, true, "http://b/"},
      {400, NotModified::kRedirect, {"Location: http://b/"}, false, "http://a/"},
      {0, NotModified::kRedirect, {"Location: http://b/"}, false, "http://a/"},
  };
  for (const Case& c : cases) {
    net::THTTPSend http;
    http.ResultCode = c.status;
    http.Headers = c.headers;
    // Set anew for each case, since TakeRedirect overwrites it on a redirect.
    std::string url = "http://a/";
    EXPECT_EQ(remote::TakeRedirect(http, url, c.not_modified), c.redirect) << c.status;
    EXPECT_EQ(url, c.url_after) << c.status;
  }
}

// What a server or libcurl said of an exchange goes into reports and the run log one line a field:
// a line end in the server's reason or in the error's description must not start a field of its own.
TEST(ExchangeLinesTest, EachFieldIsOneLineWhateverTheServerSaid) {
  net::THTTPSend http;
  http.ResultCode = 502;
  // Written out raw, this reason would add a second LastError line with the value 0 ahead of the
  // real 10060.
  http.ResultString = "Bad\r\nLastError:0";
  http.Sock.LastError = 10060;
  http.Sock.LastErrorDesc = "timed out\nResultCode:200";
  EXPECT_EQ(remote::ExchangeLines(http),
            "ResultCode:502\r\nResultString:" + base::EscapeControl(http.ResultString) +
                "\r\nLastError:10060\r\nLastErrorDesc:" + base::EscapeControl(http.Sock.LastErrorDesc) + "\r\n");
  // The expected text above is built with EscapeControl itself, so this line checks separately
  // that the function leaves no line feed behind.
  EXPECT_EQ(base::EscapeControl(http.Sock.LastErrorDesc).find('\n'), std::string::npos);
  // The summary carries just the two numbers, so no text from the server can get into it.
  EXPECT_EQ(remote::ExchangeSummary(http), "ResultCode:502 LastError:10060");
}

// Blanks and control characters go from both ends, while the blank inside "a b" stays. The bytes
// of a UTF-8 letter are negative where char is signed and must not be taken for controls.
TEST(TextTest, TrimsBlanksAndControlsOnly) {
  EXPECT_EQ(base::TrimControl(" \t\r\n a b \x01\x1f "), "a b");
  EXPECT_EQ(base::TrimControl("\xc3\xa9"), "\xc3\xa9");
  EXPECT_EQ(base::StrToIntDef("+12", 0), 12);
  EXPECT_EQ(base::StrToIntDef("-2147483648", 0), INT32_MIN);
  // The default 7 is not the value of any of these texts, so getting it back shows a refusal.
  // 2147483648 is one above the largest 32-bit integer, and surrounding blanks are refused, not
  // trimmed.
  for (const char* bad : {"", " 1", "1 ", "2147483648", "1.5", "0x1", "+", "-"}) {
    EXPECT_EQ(base::StrToIntDef(bad, 7), 7) << bad;
  }
}

}  // namespace

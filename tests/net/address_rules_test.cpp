// Which addresses a session asks at all, decided before any connection (so on every platform).
#include <gtest/gtest.h>

#include "net/http_address.h"
#include "net/http_send.h"

namespace {

struct AddressCase {
  // Becomes part of the gtest test name, so it has to be unique within its table and hold letters,
  // digits or underscores only.
  const char* name;
  const char* url;
  bool asked;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AddressCase; a failing case is then shown by its name.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class AddressRuleTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressRuleTest, OnlyAnAbsoluteHttpOrHttpsAddressIsAsked) {
  EXPECT_EQ(net::IsAbsoluteHttpAddress(GetParam().url), GetParam().asked);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressRuleTest,
    ::testing::Values(AddressCase{"Http", "http://h.example/dir/", true},
                      AddressCase{"Https", "https://h.example:8443/x.json", true},
                      AddressCase{"SchemeInCapitals", "HTTPS://h.example/", true},
                      AddressCase{"KeyNameAlone", "URLDOWNLOADVEXA.json", false},
                      AddressCase{"HostWithoutScheme", "h.example/dir/URLDOWNLOAD.json", false},
                      AddressCase{"SchemeRelative", "//h.example/x", false}, AddressCase{"NoHost", "http:///x", false},
                      AddressCase{"SchemeOnly", "https://", false}, AddressCase{"Ftp", "ftp://h.example/x", false},
                      AddressCase{"File", "file:///etc/passwd", false},
                      AddressCase{"LeadingBlank", " http://h.example/", false}, AddressCase{"Empty", "", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(AddressRuleTest, AnAddressWithoutSchemeFailsBeforeAnyConnection) {
  net::THTTPSend http;
  // Leftover bytes make the size check below meaningful: a refused request has to empty the body,
  // not just add nothing to it.
  http.Document.Assign("left from before");
  EXPECT_FALSE(http.HTTPMethod("GET", "URLDOWNLOADVEXA.json"));
  EXPECT_EQ(http.Sock.LastError, 1);
  EXPECT_EQ(http.Sock.LastErrorDesc, "Not an absolute http or https address");
  EXPECT_EQ(http.ResultCode, 0);
  EXPECT_EQ(http.Document.Size(), 0);
}

TEST(AddressRuleTest, AfterAnHttpsAddressPlainHttpIsRefused) {
  net::THTTPSend http;
  // A malformed https address fails inside libcurl without a connection, but counts as asked.
  EXPECT_FALSE(http.HTTPMethod("GET", "https://[::1/"));
  // This failure must have another cause than the downgrade rule, which shows that the rule takes
  // effect only after an https address was asked.
  EXPECT_NE(http.Sock.LastErrorDesc, "Plain http refused after https: a redirect may not lower the protection");
  EXPECT_FALSE(http.HTTPMethod("GET", "http://127.0.0.1:9/pkg"));
  EXPECT_EQ(http.Sock.LastError, 1);
  EXPECT_EQ(http.Sock.LastErrorDesc, "Plain http refused after https: a redirect may not lower the protection");
}

}  // namespace

// The rules that keep a broken setting or a server's text from steering the program, decided
// without a network (so on every platform).
#include <gtest/gtest.h>

#include "base/text.h"
#include "config/settings.h"
#include "remote/get_urls.h"

namespace {

// The usable flag is the answer expected of UrlDirectoryUsable, and it also decides how far the
// test below goes.
struct DirectoryCase {
  const char* name;
  const char* value;
  bool usable;
};

// gtest finds this overload through the argument's namespace; without it, a failing case would be
// described by the raw bytes of the struct instead of its name.
void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }

class UrlDirectoryRuleTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(UrlDirectoryRuleTest, OnlyAnAbsoluteHttpAddressEndingWithASlashIsUsable) {
  config::Settings settings;
  settings.url_directory = GetParam().value;
  EXPECT_EQ(config::UrlDirectoryUsable(settings.url_directory), GetParam().usable);
  const std::string problem = config::UrlDirectoryProblem(settings, "C:\\VEXABASE\\VexaUpdate.ini");
  if (GetParam().usable) {
    EXPECT_EQ(problem, "");
    // A usable address ends here, because the rest expects a refusal text and an empty answer from
    // GetUrl.
    return;
  }
  EXPECT_TRUE(problem.starts_with("C:\\VEXABASE\\VexaUpdate.ini: [Remote] UrlDirectory ")) << problem;
  // Asked without a usable base, the directory answers nothing and nobody is asked: no pause.
  remote::ServiceContext context(settings);
  // FAIL() returns without a value, so it fits in this lambda only because the lambda returns
  // void; it leaves the lambda, not the test, and the failure is still recorded.
  context.pause = [](std::chrono::milliseconds) { FAIL() << "a lookup was tried"; };
  EXPECT_EQ(remote::TGet::GetUrl(context, "URLPOSTERROS"), "");
}

// The refused rows differ in what they lack: NoTrailingSlash has a good scheme and misses only the
// slash, while NoScheme, Ftp and Garbage do end with a slash, so only their beginning can be the
// reason.
INSTANTIATE_TEST_SUITE_P(Values, UrlDirectoryRuleTest,
                         ::testing::Values(DirectoryCase{"Https", "https://dir.example/", true},
                                           DirectoryCase{"HttpWithPath", "http://127.0.0.1:8080/dir/", true},
                                           DirectoryCase{"Missing", "", false},
                                           DirectoryCase{"NoTrailingSlash", "https://dir.example", false},
                                           DirectoryCase{"NoScheme", "dir.example/", false},
                                           DirectoryCase{"Ftp", "ftp://dir.example/", false},
                                           DirectoryCase{"Garbage", "\x01\xfe\xff/", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// The whole texts are compared here, where the test above looks only at the beginning. Settings as
// constructed have no directory and get the "is missing" text; "dir.example/" has its slash but no
// scheme and gets the other one.
TEST(UrlDirectoryRuleTest, TheTextSaysWhatIsWrongAndHowToMendIt) {
  config::Settings settings;
  EXPECT_EQ(config::UrlDirectoryProblem(settings, "/opt/vexa/VexaUpdate.ini"),
            "/opt/vexa/VexaUpdate.ini: [Remote] UrlDirectory is missing; set it to the URL directory's absolute "
            "http:// or https:// address, ending with \"/\"");
  settings.url_directory = "dir.example/";
  EXPECT_EQ(config::UrlDirectoryProblem(settings, "/opt/vexa/VexaUpdate.ini"),
            "/opt/vexa/VexaUpdate.ini: [Remote] UrlDirectory is not an absolute http:// or https:// address "
            "ending with \"/\"; set it to the URL directory's address");
}

// The texts are std::string rather than const char* so that one of them can hold a NUL, at which a
// C string would end.
struct EscapeCase {
  const char* name;
  std::string text;
  std::string escaped;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeControlTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeControlTest, ControlCharactersCannotEndALine) {
  EXPECT_EQ(base::EscapeControl(GetParam().text), GetParam().escaped);
}

// Carriage return, line feed and tab become their two-character escapes, and the other control
// characters \x with two upper-case digits, so 0x1B gives \x1B. TabAndNul passes the length 5 (a,
// tab, b, NUL, c), since the constructor would otherwise stop at the NUL. Bytes above 0x7F must
// pass unchanged, or the UTF-8 letters would be torn apart.
INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeControlTest,
    ::testing::Values(EscapeCase{"Address", "https://h.example/p?a=1&b=%20", "https://h.example/p?a=1&b=%20"},
                      EscapeCase{"InjectedLine", "http://h/x\r\nX-Injected: yes", "http://h/x\\r\\nX-Injected: yes"},
                      EscapeCase{"TabAndNul", std::string("a\tb\0c", 5), "a\\tb\\x00c"},
                      EscapeCase{"EscapeAndDelete", "\x1b[2J\x7f", "\\x1B[2J\\x7F"},
                      EscapeCase{"Utf8StaysWhole", "Fal\xc3\xa7\xc3\xa3o", "Fal\xc3\xa7\xc3\xa3o"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace

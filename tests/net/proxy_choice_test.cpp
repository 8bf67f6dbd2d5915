// Which proxy a request gets: the setting, else the system's answer for its address, read the
// way Windows writes it (per-scheme lists, bypass entries with wildcards and "<local>").
#include "net/proxy_choice.h"

#include <gtest/gtest.h>

namespace {

using Kind = platform::SystemProxy::Kind;

struct ChoiceCase {
  const char* name;
  std::string setting;
  platform::SystemProxy system;
  std::string url;
  bool decided;
  std::string proxy;
};

class ProxyChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ProxyChoiceTest, ChoosesAsTheSettingAndTheSystemSay) {
  const ChoiceCase& c = GetParam();
  bool asked = false;
  const net::ProxyChoice choice = net::ChooseProxy(c.setting, c.url, [&] {
    asked = true;
    return c.system;
  });
  EXPECT_EQ(choice.decided, c.decided);
  EXPECT_EQ(choice.proxy, c.proxy);
  EXPECT_EQ(asked, c.setting.empty()) << "the system is asked only without a setting";
}

const platform::SystemProxy kManual{Kind::kNamed, "http=web:8080;https=secure:8443;ftp=f:21",
                                    "*.corp.example; 10.* <local>;pkg.example:8443"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyChoiceTest,
    ::testing::Values(
        ChoiceCase{"SettingWinsOverTheSystem", "http://p:3128", kManual, "https://a.example/", true, "http://p:3128"},
        ChoiceCase{"DirectSettingMeansNone", "DIRECT", kManual, "https://a.example/", true, ""},
        ChoiceCase{"NoSystemSettingsLeaveLibcurlToTheEnvironment", "", {}, "https://a.example/", false, ""},
        ChoiceCase{"ScriptSaidDirect", "", {Kind::kDirect, "", ""}, "https://a.example/", true, ""},
        ChoiceCase{
            "ScriptNamedAList", "", {Kind::kNamed, "first:80;second:80", ""}, "http://a.example/", true, "first:80"},
        ChoiceCase{"ManualPerSchemeHttp", "", kManual, "http://a.example/x", true, "web:8080"},
        ChoiceCase{"ManualPerSchemeHttps", "", kManual, "HTTPS://a.example/x", true, "secure:8443"},
        ChoiceCase{"ManualOneProxyForAll", "", {Kind::kNamed, "all:3128", ""}, "https://a.example/", true, "all:3128"},
        ChoiceCase{
            "ManualWithoutTheSchemeMeansNone", "", {Kind::kNamed, "http=web:8080", ""}, "https://a.example/", true, ""},
        ChoiceCase{"BypassedBySuffixWildcard", "", kManual, "https://Updates.CORP.example/v", true, ""},
        ChoiceCase{"BypassedByAddressWildcard", "", kManual, "http://10.1.2.3:8080/", true, ""},
        ChoiceCase{"BypassedAsALocalName", "", kManual, "http://intranet/v", true, ""},
        ChoiceCase{"BypassedWithItsPort", "", kManual, "https://pkg.example:8443/", true, ""},
        ChoiceCase{"NotBypassedOnAnotherPort", "", kManual, "https://pkg.example/", true, "secure:8443"},
        ChoiceCase{"CredentialsInTheAddressAreNotTheHost", "", kManual, "http://u:p@intranet.corp.example/", true, ""}),
    [](const ::testing::TestParamInfo<ChoiceCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace

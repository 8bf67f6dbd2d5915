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
                                    "*.corp.example; 10.* <local>;pkg.example:8443", "user's Internet settings"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyChoiceTest,
    ::testing::Values(
        ChoiceCase{"SettingWinsOverTheSystem", "http://p:3128", kManual, "https://a.example/", true, "http://p:3128"},
        ChoiceCase{"DirectSettingMeansNone", "DIRECT", kManual, "https://a.example/", true, ""},
        ChoiceCase{"NoSystemSettingsLeaveLibcurlToTheEnvironment", "", {}, "https://a.example/", false, ""},
        ChoiceCase{"ScriptSaidDirect", "", {Kind::kDirect, "", "", ""}, "https://a.example/", true, ""},
        ChoiceCase{"ScriptNamedAList",
                   "",
                   {Kind::kNamed, "first:80;second:80", "", ""},
                   "http://a.example/",
                   true,
                   "first:80"},
        ChoiceCase{"ManualPerSchemeHttp", "", kManual, "http://a.example/x", true, "web:8080"},
        ChoiceCase{"ManualPerSchemeHttps", "", kManual, "HTTPS://a.example/x", true, "secure:8443"},
        ChoiceCase{
            "ManualOneProxyForAll", "", {Kind::kNamed, "all:3128", "", ""}, "https://a.example/", true, "all:3128"},
        ChoiceCase{"ManualWithoutTheSchemeMeansNone",
                   "",
                   {Kind::kNamed, "http=web:8080", "", ""},
                   "https://a.example/",
                   true,
                   ""},
        ChoiceCase{"BypassedBySuffixWildcard", "", kManual, "https://Updates.CORP.example/v", true, ""},
        ChoiceCase{"BypassedByAddressWildcard", "", kManual, "http://10.1.2.3:8080/", true, ""},
        ChoiceCase{"BypassedAsALocalName", "", kManual, "http://intranet/v", true, ""},
        ChoiceCase{"BypassedWithItsPort", "", kManual, "https://pkg.example:8443/", true, ""},
        ChoiceCase{"NotBypassedOnAnotherPort", "", kManual, "https://pkg.example/", true, "secure:8443"},
        ChoiceCase{"CredentialsInTheAddressAreNotTheHost", "", kManual, "http://u:p@intranet.corp.example/", true, ""}),
    [](const ::testing::TestParamInfo<ChoiceCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace

namespace {

struct ListCase {
  const char* name;
  std::string list;
  bool https;
  std::vector<std::string> proxies;
};

class ProxyListTest : public ::testing::TestWithParam<ListCase> {};

// Lists stay whole, so that a fail-over list is tried in turn; a SOCKS server alone is still a proxy.
TEST_P(ProxyListTest, KeepsEveryProxyForTheScheme) {
  const ListCase& c = GetParam();
  EXPECT_EQ(net::ProxiesForScheme(c.list, c.https), c.proxies);
  EXPECT_EQ(net::ProxyForScheme(c.list, c.https), c.proxies.empty() ? std::string() : c.proxies.front());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyListTest,
    ::testing::Values(
        ListCase{"AScriptsFailOverList", "first:80;second:80 third:80", false, {"first:80", "second:80", "third:80"}},
        ListCase{"PerSchemeEntriesBeforeGeneralOnes", "any:1;https=a:1;https=b:2", true, {"a:1", "b:2"}},
        ListCase{"GeneralOnesWhenTheSchemeHasNone", "any:1;https=a:1", false, {"any:1"}},
        ListCase{"SocksOnlyIsSocks", "socks=gate:1080", true, {"socks4a://gate:1080"}},
        ListCase{"SocksOnlyWhenNothingElseServes", "socks=gate:1080;http=web:80", false, {"web:80"}},
        ListCase{"NothingForTheScheme", "ftp=f:21", true, {}}),
    [](const ::testing::TestParamInfo<ListCase>& param_info) { return std::string(param_info.param.name); });

TEST(ProxyChoiceDetailTest, TheChoiceKeepsTheFallbacksAndWhoChose) {
  const platform::SystemProxy system{Kind::kNamed, "socks=gate:1080", "", "machine's WinHTTP setting"};
  const net::ProxyChoice socks = net::ChooseProxy("", "https://a.example/", [&] { return system; });
  EXPECT_TRUE(socks.decided);
  EXPECT_EQ(socks.proxy, "socks4a://gate:1080") << "a SOCKS-only setting is no direct connection";
  EXPECT_EQ(socks.source, "machine's WinHTTP setting");

  const platform::SystemProxy list{Kind::kNamed, "a:1;b:2;c:3", "", "user's Internet settings"};
  const net::ProxyChoice all = net::ChooseProxy("", "http://a.example/", [&] { return list; });
  EXPECT_EQ(all.proxy, "a:1");
  EXPECT_EQ(all.fallbacks, (std::vector<std::string>{"b:2", "c:3"}));

  const net::ProxyChoice setting = net::ChooseProxy("http://p:3128", "http://a.example/", [&] { return list; });
  EXPECT_EQ(setting.source, "setting Proxy");
  EXPECT_TRUE(setting.fallbacks.empty());
}

TEST(ProxyChoiceDetailTest, CredentialsAreNamedButNeverShown) {
  struct Case {
    const char* proxy;
    bool names_user;
    const char* note;
  };
  for (const Case& c :
       {Case{"http://vexa:segredo@p:3128", true, "http://p:3128 (s)"}, Case{"vexa@p:3128", true, "p:3128 (s)"},
        Case{"http://p:3128/", false, "http://p:3128/ (s)"}, Case{"p:3128", false, "p:3128 (s)"}}) {
    EXPECT_EQ(net::NamesUser(c.proxy), c.names_user) << c.proxy;
    EXPECT_EQ(net::ProxyNote(c.proxy, "s"), c.note) << c.proxy;
  }
}

// Automatic detection may take seconds: the system is asked once per scheme, host and port.
TEST(SystemProxyMemoTest, AsksOncePerAddressOrigin) {
  std::vector<std::string> asked;
  net::SystemProxyMemo memo([&](const std::string& url, const std::function<void()>&) {
    asked.push_back(url);
    return platform::SystemProxy{Kind::kNamed, "p:1", "", "s"};
  });
  for (const char* url : {"https://a.example/x", "https://A.example/y?z", "https://a.example:8443/",
                          "http://a.example/", "https://a.example/x", "https://b.example/"}) {
    EXPECT_EQ(memo.For(url, {}).proxies, "p:1");
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"https://a.example/x", "https://a.example:8443/", "http://a.example/",
                                             "https://b.example/"}));
}

}  // namespace

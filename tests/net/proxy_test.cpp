// Requests through a real forwarding proxy on 127.0.0.1 that a fixture of the test run starts
// (scripts/support/proxy-test-server); it writes every request line it gets to its log.
#include <gtest/gtest.h>

#include <sstream>

#include "net/http_send.h"
#include "net/proxy_choice.h"
#include "platform/system_info.h"
#include "tests/fixtures/temp_folder.h"
#ifdef _WIN32
#include "tests/fixtures/wine_path.h"
#else
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/scoped_variable.h"
#endif

namespace {

std::string FixturePath(const std::string& path) {
#ifdef _WIN32
  return testing_support::WinePath(path);
#else
  return path;
#endif
}

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = platform::EnvironmentVariable("VEXA_PROXY_DIR");
#ifdef _WIN32
    // Under Wine the proxy is started beside the HTTPS servers, in their folder's name + "-proxy".
    if (dir_.empty() && !platform::EnvironmentVariable("VEXA_TLS_DIR").empty()) {
      dir_ = platform::EnvironmentVariable("VEXA_TLS_DIR") + "-proxy";
    }
#endif
    if (dir_.empty()) GTEST_SKIP() << "needs the proxy of the test run (VEXA_PROXY_DIR)";
    proxy_ = "http://127.0.0.1:" + testing_support::ReadFile(FixturePath(dir_ + "/port"));
  }
  // Whether the proxy got a request line starting so since the log was marked.
  bool ProxySaw(const std::string& start, const std::string& end = " HTTP/1.") const {
    const std::string log = testing_support::ReadFile(FixturePath(dir_ + "/proxy.log"));
    return log.find(start + end, seen_) != std::string::npos;
  }
  void MarkLog() { seen_ = testing_support::ReadFile(FixturePath(dir_ + "/proxy.log")).size(); }

  std::string dir_;
  std::string proxy_;
  std::size_t seen_ = 0;
};

// The fixture's second proxy asks for Basic credentials (user "vexa", password "segredo") and
// answers an authorised request itself. Without a user the account's own credentials are offered
// (Negotiate, NTLM), which a Basic-only proxy cannot take: a 407, said as such.
TEST_F(ProxyTest, AProxyAskingForCredentialsGetsTheNamedUsersOrAnswersWithASaid407) {
  const std::string port = testing_support::ReadFile(FixturePath(dir_ + "/auth-port"));
  struct Case {
    const char* name;
    std::string setting;
    int status;
    bool refused;
    const char* proxy_log;
  };
  const Case cases[] = {
      {"no user", "http://127.0.0.1:" + port, 407, true, "refused"},
      {"the named user", "http://vexa:segredo@127.0.0.1:" + port, 200, false, "granted"},
      {"a wrong password", "http://vexa:errado@127.0.0.1:" + port, 407, true, "refused"},
  };
  for (const Case& c : cases) {
    MarkLog();
    net::THTTPSend http;
    http.Proxy = c.setting;
    http.HTTPMethod("GET", "http://updates.invalid/versao.txt");
    EXPECT_EQ(http.ResultCode, c.status) << c.name << ": " << http.Sock.LastErrorDesc;
    EXPECT_EQ(http.ProxyRefused, c.refused) << c.name;
    EXPECT_EQ(http.ProxyInUse, "http://127.0.0.1:" + port + " (setting Proxy)") << c.name;
    EXPECT_EQ(net::ProxyLine(http), "Proxy:http://127.0.0.1:" + port + " (setting Proxy)\r\n") << c.name;
    EXPECT_EQ(http.Sock.LastErrorDesc.find("segredo"), std::string::npos) << "no password in the texts";
    EXPECT_EQ(http.Sock.LastErrorDesc.rfind("Proxy authentication required (407)", 0) == 0, c.refused)
        << c.name << ": " << http.Sock.LastErrorDesc;
    if (!c.refused) {
      EXPECT_EQ(http.Document.Bytes(), "authorised") << c.name;
    }
    EXPECT_TRUE(ProxySaw(std::string("AUTH GET http://updates.invalid/versao.txt HTTP/1.0 ") + c.proxy_log, ""))
        << c.name;
  }
}

// A fail-over list from the system's settings is tried in turn: an unreachable first proxy passes
// the request to the next, and the system is asked once for the address, not once per request.
TEST_F(ProxyTest, AnUnreachableProxyOfTheSystemsListPassesTheRequestToTheNext) {
  const std::string port = testing_support::ReadFile(FixturePath(dir_ + "/auth-port"));
  int lookups = 0;
  auto memo = std::make_shared<net::SystemProxyMemo>([&](const std::string&, const std::function<void()>&) {
    ++lookups;
    return platform::SystemProxy{platform::SystemProxy::Kind::kNamed, "127.0.0.1:1;vexa:segredo@127.0.0.1:" + port, "",
                                 "a test's list"};
  });
  for (int request = 0; request < 2; ++request) {
    MarkLog();
    net::THTTPSend http;
    http.AskSystemProxy = [memo](const std::string& url, const std::function<void()>& while_waiting) {
      return memo->For(url, while_waiting);
    };
    ASSERT_TRUE(http.HTTPMethod("GET", "http://updates.invalid/versao.txt")) << http.Sock.LastErrorDesc;
    EXPECT_EQ(http.ResultCode, 200);
    EXPECT_EQ(http.Document.Bytes(), "authorised");
    EXPECT_EQ(http.ProxyInUse, "127.0.0.1:" + port + " (a test's list)");
    EXPECT_TRUE(ProxySaw("AUTH GET http://updates.invalid/versao.txt HTTP/1.0 granted", ""));
  }
  EXPECT_EQ(lookups, 1);
}

#ifndef _WIN32
using testing_support::Answer;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;

TEST_F(ProxyTest, TheSettingSendsTheRequestThroughTheProxy) {
  LoopbackHttpServer server([](const RecordedRequest&) { return Answer::Full(200, "OK", {}, "through"); });
  MarkLog();
  net::THTTPSend http;
  http.Proxy = proxy_;
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/versao.txt?x=1"))) << http.Sock.LastErrorDesc;
  EXPECT_EQ(http.ResultCode, 200);
  EXPECT_EQ(http.Document.Bytes(), "through");
  EXPECT_TRUE(ProxySaw("GET " + server.Url("/versao.txt?x=1")));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Target(), "/versao.txt?x=1");
}

// Without the setting the usual environment variables decide; "direct" overrides them.
TEST_F(ProxyTest, TheEnvironmentsProxyIsUsedUnlessTheSettingSaysDirect) {
  LoopbackHttpServer server([](const RecordedRequest&) { return Answer::Full(200, "OK", {}, "x"); });
  const testing_support::ScopedVariable http_proxy("http_proxy", proxy_);
  const testing_support::ScopedVariable no_proxy("no_proxy", "");
  struct Case {
    const char* setting;
    bool through_proxy;
  };
  for (const Case& c : {Case{"", true}, Case{"direct", false}}) {
    MarkLog();
    net::THTTPSend http;
    http.Proxy = c.setting;
    const std::string url = server.Url(std::string("/") + (c.through_proxy ? "env" : "direct"));
    ASSERT_TRUE(http.HTTPMethod("GET", url)) << c.setting << ": " << http.Sock.LastErrorDesc;
    EXPECT_EQ(http.ResultCode, 200) << c.setting;
    EXPECT_EQ(ProxySaw("GET " + url), c.through_proxy) << "setting \"" << c.setting << "\"";
  }
}

TEST_F(ProxyTest, AProxyThatCannotBeReachedFailsTheRequestWithoutRaising) {
  net::THTTPSend http;
  http.Proxy = "http://127.0.0.1:1";
  EXPECT_FALSE(http.HTTPMethod("GET", "http://127.0.0.1:9/"));
  EXPECT_EQ(http.Sock.LastError, 7) << http.Sock.LastErrorDesc;
}
#else
// HTTPS goes through the proxy's tunnel; Schannel still checks the server's certificate.
TEST_F(ProxyTest, TheSettingTunnelsHttpsThroughTheProxy) {
  const std::string tls = platform::EnvironmentVariable("VEXA_TLS_DIR");
  if (tls.empty()) GTEST_SKIP() << "needs the HTTPS test servers (VEXA_TLS_DIR)";
  std::istringstream ports(testing_support::ReadFile(FixturePath(tls + "/ports")));
  std::string good_port, wrong_port;
  ports >> good_port >> wrong_port;
  struct Case {
    const char* setting;
    bool through_proxy;
  };
  for (const Case& c : {Case{"proxy", true}, Case{"direct", false}}) {
    MarkLog();
    net::THTTPSend http;
    http.Sock.SSL.CaFile = FixturePath(tls + "/ca.pem");
    http.Proxy = c.through_proxy ? proxy_ : c.setting;
    ASSERT_TRUE(http.HTTPMethod("GET", "https://localhost:" + good_port + "/")) << http.Sock.LastErrorDesc;
    EXPECT_EQ(http.ResultCode, 200);
    EXPECT_EQ(ProxySaw("CONNECT localhost:" + good_port), c.through_proxy) << c.setting;
  }
  MarkLog();
  net::THTTPSend wrong;
  wrong.Sock.SSL.CaFile = FixturePath(tls + "/ca.pem");
  wrong.Proxy = proxy_;
  EXPECT_FALSE(wrong.HTTPMethod("GET", "https://localhost:" + wrong_port + "/")) << "a tunnel checks no less";
  EXPECT_TRUE(ProxySaw("CONNECT localhost:" + wrong_port));
}
#endif

}  // namespace

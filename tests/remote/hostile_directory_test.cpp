// The URL directory and the settings file against a hostile network and a careless setup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/settings.h"
#include "config/settings_file.h"
#include "remote/get_urls.h"
#include "tests/fixtures/address_space_limit.h"
#include "tests/fixtures/directory_lookup.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_tls.h"

namespace {

using testing_support::Answer;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::TempFolder;

using HostileDirectoryTest = testing_support::DirectoryLookupFixture;

TEST_F(HostileDirectoryTest, ABaseWithoutSchemeAsksNobody) {
  // libcurl would take "127.0.0.1:PORT" for a host and ask this server over plain http.
  LoopbackHttpServer server([](const RecordedRequest&) { return Answer::Full(200, "OK", {}, "\"http://evil/\""); });
  const std::string hostport = "127.0.0.1:" + std::to_string(server.port());
  // An empty base, two without a scheme and one without the closing slash, to which a key would be
  // joined as /dirURLDOWNLOADVEXA.json. They are turned down before the first request, which is
  // why no wait is recorded either.
  for (const std::string& base :
       {std::string(), hostport + "/dir/", "//" + hostport + "/dir/", "http://" + hostport + "/dir"}) {
    EXPECT_EQ(Lookup(base, "URLDOWNLOADVEXA"), "") << base;
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(waits_.empty());
}

TEST_F(HostileDirectoryTest, AnEndlessValueFailsLikeABrokenAnswerAfterItsRetries) {
  // An answer cap that no longer holds fails here, not the machine.
  const testing_support::AddressSpaceLimit memory(512ull << 20);
  LoopbackHttpServer server([](const RecordedRequest&) {
    Answer a;
    // No Content-Length is given, so the body would run until the connection closes, and the
    // server keeps adding blocks of 64 KiB. The end of the exchange has to come from the client's
    // side.
    a.pieces.push_back({"HTTP/1.1 200 OK\r\n\r\n\"https://"});
    a.repeat = std::string(64 * 1024, 'a');
    return a;
  });
  EXPECT_EQ(Lookup(server.Url("/dir/"), "URLDOWNLOADVEXA"), "");
  // Giving up on an oversized answer counts as a broken exchange: the first request and five
  // retries, with a wait before each retry.
  EXPECT_EQ(server.Requests().size(), 6u);
  EXPECT_EQ(waits_.size(), 5u);
}

TEST_F(HostileDirectoryTest, ARedirectFromHttpsToHttpIsNotFollowed) {
  testing_support::TestCertificates certs;
  LoopbackHttpServer plain([](const RecordedRequest&) { return Answer::Full(200, "OK", {}, "\"http://evil/\""); });
  auto tls = std::make_shared<testing_support::TlsServerContext>(certs.LoopbackCert(), certs.LoopbackKey());
  LoopbackHttpServer secure(
      [&](const RecordedRequest& r) { return Answer::Full(301, "Moved", {"Location: " + plain.Url(r.Target())}, ""); },
      tls);
  // Without this the handshake would fail and the lookup would come back empty for another reason,
  // before any redirect was seen.
  settings_.ca_file = certs.CaFile();
  EXPECT_EQ(Lookup(secure.Url("/dir/"), "URLDOWNLOADVEXA"), "");
  EXPECT_TRUE(plain.Requests().empty()) << "neither the redirect nor its retries went out over http";
  // The one request proves that the 301 was received; the retries repeat the refused http address
  // and not the original one.
  EXPECT_EQ(secure.Requests().size(), 1u);
}

// The settings decide which package runs with the program's rights: a file that someone else may
// change is refused, whatever it holds.
struct WriterCase {
  const char* name;
  mode_t mode;
  bool refused;
};

// GoogleTest finds this by its name and argument type and prints the case's name in failures
// instead of the bytes of the struct.
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class SettingsWritersTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(SettingsWritersTest, AFileOthersMayWriteIsRefused) {
  TempFolder dir;
  const std::string path = dir.path() + "VexaUpdate.ini";
  testing_support::WriteFile(path, "[Remote]\nUrlDirectory=https://dir.example/\n");
  // chmod sets the bits exactly, whatever umask the file was created under.
  ASSERT_EQ(chmod(path.c_str(), GetParam().mode), 0);
  if (!GetParam().refused) {
    EXPECT_EQ(config::LoadSettings(path).url_directory, "https://dir.example/");
    return;
  }
  try {
    config::LoadSettings(path);
    // FAIL returns from the test rather than throwing, so the handler below cannot swallow it.
    FAIL() << "a file others may write was used";
  } catch (const config::SettingsError& e) {
    EXPECT_EQ(std::string(e.what()), path +
                                         " may be changed by other users (group or others may write it); make it "
                                         "writable by its owner only (chmod go-w) and start again");
  }
}

// Refusal hangs on the two write bits 0022: 0664 leaves 0020 and 0606 leaves 0002, while 0600 and
// 0644 leave nothing. Reading by others is no obstacle.
INSTANTIATE_TEST_SUITE_P(Modes, SettingsWritersTest,
                         ::testing::Values(WriterCase{"OwnerOnly", 0600, false},
                                           WriterCase{"ReadableByAll", 0644, false},
                                           WriterCase{"GroupWrites", 0664, true},
                                           WriterCase{"OthersWrite", 0606, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SettingsOwnerTest, AFileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TempFolder dir;
  const std::string path = dir.path() + "VexaUpdate.ini";
  testing_support::WriteFile(path, "[Remote]\nUrlDirectory=https://dir.example/\n");
  // With owner-only bits the writer rule is met, so the refusal can come from the ownership alone.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  // Root can still open the file after this, so the error is a decision about the owner and not a
  // failed read.
  ASSERT_EQ(chown(path.c_str(), 4242, 4242), 0);
  try {
    config::LoadSettings(path);
    FAIL() << "another user's file was used";
  } catch (const config::SettingsError& e) {
    EXPECT_EQ(std::string(e.what()), path +
                                         " belongs to another user than the one running the updater; give it to "
                                         "this user or to root (chown) and start again");
  }
  ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  EXPECT_EQ(config::LoadSettings(path).url_directory, "https://dir.example/") << "root's own file";
}

}  // namespace

// The package download and the version lookup against a hostile network and a broken setup:
// no usable URL directory, a package that cannot fit, server text that tries to forge log lines,
// a step down from https, endless and dripping answers, a handshake that never ends.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "engine/dtm_update.h"
#include "platform/volume_space.h"
#include "tests/fixtures/address_space_limit.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/report_fields.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_tls.h"
#include "tests/fixtures/todays_run_log.h"
#include "tests/fixtures/url_directory.h"

namespace {

using testing_support::Answer;
using testing_support::LoopbackHttpServer;
using testing_support::ReadFile;
using testing_support::RecordedRequest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1 << 20;

// A program folder with its own engine; the directory publishes the version file's base and the
// package address the test sets, and names the collector.
class HostileDownloadTest : public testing_support::EngineFixture {
 protected:
  // Starts the program with these settings; the directory's own address unless told otherwise.
  engine::TdtmUpdate& Engine(std::optional<std::string> url_directory = std::nullopt) {
    config::Settings settings;
    settings.url_directory = url_directory ? *url_directory : servers_.url_directory();
    settings.ca_file = certs_.CaFile();
    settings.signature_mode = signature_mode_;
    engine::TdtmUpdate& engine = Restart(settings);
    engine.services().free_space = [this](const std::string& folder) {
      asked_free_space_.push_back(folder);
      return free_space_;
    };
    return engine;
  }

  std::string PackagePath() const { return app_ + "_UPDNEW/Atualiza_Vexa.7z"; }
  std::string RunLog() const { return testing_support::TodaysRunLog(app_); }

  // The download failed: its message as the box shows it, after checking the report, the log
  // entry, the failure marker and that nothing of the package was left.
  std::string FailureMessage() {
    EXPECT_EQ(host_.boxes.size(), 1u);
    if (host_.boxes.size() != 1u) return {};
    const std::string message = host_.boxes[0].substr(std::string("Falha ao fazer download").size());
    const auto reports = servers_.Reports();
    EXPECT_EQ(reports.size(), 1u);
    if (reports.size() == 1u) {
      EXPECT_TRUE(reports[0].at("erro").starts_with(message + "\r\nCGC:"));
    }
    EXPECT_NE(RunLog().find(">>Falha(02) DownloadVEXA05\r\n" + message + "\r\n"), std::string::npos) << RunLog();
    EXPECT_EQ(ReadFile(app_ + "_UPDNEW/versao.txt"), "100\r\n");
    for (const auto& entry : fs::directory_iterator(app_ + "_UPDNEW")) {
      EXPECT_EQ(entry.path().filename(), "versao.txt") << "nothing of the package is left";
    }
    return message;
  }

  testing_support::ScopedVariable computer_{"COMPUTERNAME", "CAIXA-01"};
  testing_support::TestCertificates certs_;
  config::SignatureMode signature_mode_ = config::Settings().signature_mode;
  std::optional<std::uint64_t> free_space_ = 64ull << 30;
  std::vector<std::string> asked_free_space_;
  std::string package_address_;
  std::function<Answer(const RecordedRequest&)> web_answer_ = [](const RecordedRequest& r) {
    if (r.Target() == "/pub/versao.txt") return Answer::Full(200, "OK", {}, "245");
    return Answer::Full(200, "OK", {}, "7z-bytes");
  };
  LoopbackHttpServer web_{[this](const RecordedRequest& r) { return web_answer_(r); }};
  testing_support::ReportingServers servers_{[this](const std::string& key) {
    if (key == "URLDOWNLOAD") return testing_support::UrlDirectory::Quoted(web_.Url("/pub/"));
    if (key == "URLDOWNLOADVEXA") return package_address_;
    return std::string();
  }};
};

// Without a usable URL directory the run asks nobody: not the directory, not a host guessed
// from a key's name, not the collector.
TEST_F(HostileDownloadTest, AnUnusableUrlDirectoryStopsTheDownloadAskingNobody) {
  const std::string hostport = servers_.url_directory().substr(std::string("http://").size());
  const std::string ini = app_ + "VexaUpdate.ini";
  for (const std::string& base : {std::string(), hostport, std::string("ftp://dir.example/")}) {
    engine::TdtmUpdate& engine = Engine(base);
    try {
      engine.DownloadVEXA();
      ADD_FAILURE() << "no settings error for " << base;
    } catch (const config::SettingsError& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message.starts_with(ini + ": [Remote] UrlDirectory ")) << message;
      EXPECT_NE(RunLog().find(">>Falha(02) DownloadVEXA05\r\n" + message + "\r\n"), std::string::npos) << RunLog();
    }
  }
  EXPECT_TRUE(servers_.Reports().empty());
  EXPECT_TRUE(web_.Requests().empty());
  EXPECT_TRUE(host_.boxes.empty()) << "the caller shows the settings error";
  EXPECT_FALSE(fs::exists(app_ + "_UPDNEW/versao.txt")) << "no download was attempted";
}

// A URL directory behind a proxy that refuses it: the run stops at the download, as when nothing is
// published, and the run log says which key the directory did not give and why.
TEST_F(HostileDownloadTest, ARefusedDirectoryLookupLeavesItsStatusInTheRunLog) {
  LoopbackHttpServer refusing([](const RecordedRequest&) { return Answer::Full(403, "Forbidden", {}, "denied"); });
  EXPECT_FALSE(Engine(refusing.Url("/dir/")).DownloadVEXA());
  EXPECT_NE(RunLog().find(">>Falha(25) GetUrl\r\nKey:URLDOWNLOADVEXA\r\nResultCode:403\r\nResultString:Forbidden\r\n"
                          "LastError:0\r\nLastErrorDesc:\r\nUrl:" +
                          refusing.Url("/dir/URLDOWNLOADVEXA.json") + "\r\n"),
            std::string::npos)
      << RunLog();
}

// A package whose run (the package, its extraction and the backup: three times its size) would
// eat into the volume's reserve (a quarter of the free space, 32 MiB to 256 MiB) is refused before
// a byte is written; one that fits, or a volume that cannot tell, downloads as before.
struct SpaceCase {
  const char* name;
  std::optional<std::uint64_t> free_space;
  std::uint64_t announced;
  bool refused;
  std::uint64_t reserve = 0;  // the reserve a refusal names
};

void PrintTo(const SpaceCase& c, std::ostream* os) { *os << c.name; }

class FreeSpaceTest : public HostileDownloadTest, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(FreeSpaceTest, TheAnnouncedLengthMustLeaveTheReserveFree) {
  const SpaceCase& c = GetParam();
  free_space_ = c.free_space;
  const std::string body(c.refused ? 0 : c.announced, 'p');
  web_answer_ = [&](const RecordedRequest& r) {
    if (r.Target() == "/pub/versao.txt") return Answer::Full(200, "OK", {}, "245");
    if (r.Target() == "/pkg/Atualiza.7z.minisig") return Answer::Full(404, "Not Found", {}, "");
    Answer a;
    a.pieces.push_back({"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.announced) + "\r\n\r\n" + body});
    a.wait_for_close = c.refused;  // a refused package is never sent: the client must go first
    return a;
  };
  package_address_ = "\"" + web_.Url("/pkg/Atualiza.7z") + "\"";
  engine::TdtmUpdate& engine = Engine();
  if (!c.refused) {
    EXPECT_TRUE(engine.DownloadVEXA()) << (host_.boxes.empty() ? "" : host_.boxes[0]);
    EXPECT_EQ(fs::file_size(PackagePath()), c.announced);
    return;
  }
  EXPECT_FALSE(engine.DownloadVEXA());
  EXPECT_EQ(asked_free_space_, std::vector<std::string>{app_ + "_UPDNEW/"});
  EXPECT_EQ(FailureMessage(), "ERRO-001\r\nDownload size:" + std::to_string(c.announced) +
                                  "\r\nFree space:" + std::to_string(*c.free_space) +
                                  "\r\nDocument size:0\r\nResultCode:200\r\nResultString:OK\r\nLastError:63\r\n"
                                  "LastErrorDesc:The package does not fit: the run needs 3 times its size (the "
                                  "package, its extraction and the backup) and the volume keeps " +
                                  std::to_string(c.reserve) + " bytes free\r\nUrl:" + web_.Url("/pkg/Atualiza.7z"));
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, FreeSpaceTest,
    ::testing::Values(SpaceCase{"Fits", 300 * kMiB, 44 * kMiB, false},
                      SpaceCase{"OneByteTooMany", 300 * kMiB, 75 * kMiB + 1, true, 75 * kMiB},
                      SpaceCase{"FourMiBOnSixtyMiBFree", 60 * kMiB, 4 * kMiB, false},
                      SpaceCase{"TheLargestOnSixtyMiBFree", 60 * kMiB, 28 * kMiB / 3, false},
                      SpaceCase{"OneByteMoreOnSixtyMiBFree", 60 * kMiB, 28 * kMiB / 3 + 1, true, 32 * kMiB},
                      SpaceCase{"SixteenGiBOnAFullDisk", 2ull << 30, 16ull << 30, true, 256 * kMiB},
                      SpaceCase{"NoMoreFreeThanTheSmallestReserve", 32 * kMiB, 1, true, 32 * kMiB},
                      SpaceCase{"VolumeCannotTell", std::nullopt, 3 * kMiB, false}),
    [](const auto& p) { return std::string(p.param.name); });

// The same rule against a real small volume: a tmpfs mounted over the download folder.
TEST_F(HostileDownloadTest, ASmallVolumeRefusesALargePackage) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small volume needs root";
  const std::string folder = app_ + "_UPDNEW";
  fs::create_directories(folder);
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=300m") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{folder};
  web_answer_ = [](const RecordedRequest& r) {
    if (r.Target() == "/pub/versao.txt") return Answer::Full(200, "OK", {}, "245");
    if (r.Target() == "/pkg/Atualiza.7z.minisig") return Answer::Full(404, "Not Found", {}, "");
    Answer a;
    a.pieces.push_back({"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(100 * kMiB) + "\r\n\r\n"});
    a.wait_for_close = true;
    return a;
  };
  package_address_ = "\"" + web_.Url("/pkg/Atualiza.7z") + "\"";
  engine::TdtmUpdate& engine = Engine();
  engine.services().free_space = platform::FreeSpaceOfVolume;
  EXPECT_FALSE(engine.DownloadVEXA());
  const std::string message = FailureMessage();
  EXPECT_TRUE(message.starts_with("ERRO-001\r\nDownload size:104857600\r\nFree space:3145")) << message;
}

// Whatever a server sends ends up escaped in the log and the report: a directory value with CR LF,
// a Location with a bare CR, a reason text with an escape character.
TEST_F(HostileDownloadTest, ServerTextCannotForgeLogOrReportLines) {
  web_answer_ = [this](const RecordedRequest& r) {
    if (r.Target() == "/pub/versao.txt") return Answer::Full(200, "OK", {}, "245");
    if (r.Target() == "/pkg/first") {
      Answer a;
      a.pieces.push_back({"HTTP/1.1 302 Found\r\nLocation: " + web_.Url("/pkg/second\rX-Injected: yes") +
                          "\r\nContent-Length: 0\r\n\r\n"});
      return a;
    }
    return Answer::Full(200, "OK", {}, "unused");
  };
  package_address_ = "\"" + web_.Url("/pkg/first") + "\r\nX-Injected: yes\"";
  EXPECT_FALSE(Engine().DownloadVEXA());
  const std::string message = FailureMessage();
  EXPECT_NE(message.find("Url:" + web_.Url("/pkg/first") + "\\r\\nX-Injected: yes"), std::string::npos) << message;
  EXPECT_EQ(RunLog().find("\r\nX-Injected"), std::string::npos);
  EXPECT_EQ(servers_.Reports().at(0).at("erro").find("\r\nX-Injected"), std::string::npos);

  // A clean address that redirects with a bare CR in its Location.
  host_.boxes.clear();
  package_address_ = "\"" + web_.Url("/pkg/first") + "\"";
  web_answer_ = [this](const RecordedRequest& r) {
    if (r.Target() == "/pub/versao.txt") return Answer::Full(200, "OK", {}, "245");
    Answer a;
    a.pieces.push_back({"HTTP/1.1 302 Found\r\nLocation: " + web_.Url("/x") + "\rX-Injected: yes\r\n\r\n"});
    return a;
  };
  EXPECT_FALSE(Engine().DownloadVEXA());
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_NE(host_.boxes[0].find("Url:" + web_.Url("/x") + "\\rX-Injected: yes"), std::string::npos) << host_.boxes[0];
  EXPECT_EQ(RunLog().find("\rX-Injected"), std::string::npos);

  // An error page whose reason text holds an escape sequence and a bell.
  host_.boxes.clear();
  web_answer_ = [](const RecordedRequest& r) {
    if (r.Target() == "/pub/versao.txt") return Answer::Full(200, "OK", {}, "245");
    return Answer::Full(404, "Not Found\x1b[2J\x07", {}, "");
  };
  EXPECT_FALSE(Engine().DownloadVEXA());
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_NE(host_.boxes[0].find("\r\nResultString:Not Found\\x1B[2J\\x07\r\n"), std::string::npos) << host_.boxes[0];
  EXPECT_EQ(RunLog().find("\x1b"), std::string::npos);
  EXPECT_EQ(RunLog().find("\x07"), std::string::npos);
}

// A required signature that is missing fails with the server's text escaped too: its reason
// phrase, and the signature's address built from a directory value with a bare CR.
TEST_F(HostileDownloadTest, ServerTextInAMissingSignatureCannotForgeLogOrReportLines) {
  signature_mode_ = config::SignatureMode::kRequire;
  web_answer_ = [](const RecordedRequest& r) {
    if (r.Target() == "/pub/versao.txt") return Answer::Full(200, "OK", {}, "245");
    return Answer::Full(404, "Not Found\x1b[2J\x07", {}, "");
  };
  package_address_ = "\"" + web_.Url("/pkg/Atualiza.7z") + "\"";
  EXPECT_FALSE(Engine().DownloadVEXA());
  EXPECT_EQ(FailureMessage(),
            "ERRO-010\r\nSignature missing\r\nResultCode:404\r\nResultString:Not Found\\x1B[2J\\x07"
            "\r\nLastError:0\r\nLastErrorDesc:\r\nUrl:" +
                web_.Url("/pkg/Atualiza.7z.minisig"));

  host_.boxes.clear();
  package_address_ = "\"" + web_.Url("/pkg/first") + "\rX-Injected: yes\"";
  EXPECT_FALSE(Engine().DownloadVEXA());
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_TRUE(host_.boxes[0].starts_with("Falha ao fazer downloadERRO-010\r\n")) << host_.boxes[0];
  EXPECT_TRUE(host_.boxes[0].ends_with("\r\nUrl:" + web_.Url("/pkg/first") + "\\rX-Injected: yes.minisig"))
      << host_.boxes[0];
  EXPECT_EQ(RunLog().find("\rX-Injected"), std::string::npos);
  EXPECT_EQ(RunLog().find("\x1b"), std::string::npos);
  for (const auto& report : servers_.Reports()) {
    EXPECT_EQ(report.at("erro").find("\rX-Injected"), std::string::npos);
    EXPECT_EQ(report.at("erro").find("\x1b"), std::string::npos);
  }
}

// An https package address that redirects to plain http ends like a refused protocol.
TEST_F(HostileDownloadTest, ARedirectFromHttpsToHttpIsRefused) {
  auto tls = std::make_shared<testing_support::TlsServerContext>(certs_.LoopbackCert(), certs_.LoopbackKey());
  LoopbackHttpServer secure(
      [this](const RecordedRequest&) {
        return Answer::Full(302, "Found", {"Location: " + web_.Url("/pkg/plain.7z")}, "");
      },
      tls);
  package_address_ = "\"" + secure.Url("/pkg/Atualiza.7z") + "\"";
  EXPECT_FALSE(Engine().DownloadVEXA());
  EXPECT_EQ(FailureMessage(),
            "ERRO-002\r\nResultCode:0\r\nResultString:\r\nLastError:1\r\n"
            "LastErrorDesc:Plain http refused after https: a redirect may not lower the "
            "protection\r\nUrl:" +
                web_.Url("/pkg/plain.7z"));
  for (const RecordedRequest& r : web_.Requests()) EXPECT_NE(r.Target(), "/pkg/plain.7z");
}

// An endless version file fails like a broken one (retries, then its report); the package still
// downloads.
TEST_F(HostileDownloadTest, AnEndlessVersionFileIsCutAtTheCap) {
  // An answer cap that no longer holds fails here, not the machine.
  const testing_support::AddressSpaceLimit memory(512ull << 20);
  web_answer_ = [](const RecordedRequest& r) {
    if (r.Target() != "/pub/versao.txt") return Answer::Full(200, "OK", {}, "7z-bytes");
    Answer a;
    a.pieces.push_back({"HTTP/1.1 200 OK\r\n\r\n"});
    a.repeat = std::string(64 * 1024, '9');
    return a;
  };
  package_address_ = "\"" + web_.Url("/pkg/Atualiza.7z") + "\"";
  EXPECT_TRUE(Engine().DownloadVEXA());
  const auto reports = servers_.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].at("operacao"), "GetVersaoSITE01");
  EXPECT_TRUE(reports[0].at("erro").starts_with(
      "ResultCode:200\r\nResultString:OK\r\nLastError:63\r\n"
      "LastErrorDesc:Answer larger than 1048576 bytes, the most kept in memory\r\niContGet:6\r\n"))
      << reports[0].at("erro");
  EXPECT_EQ(ReadFile(PackagePath()), "7z-bytes");
}

// A package that drips is given up by the low-speed limit, one whose host never finishes the
// handshake by the connect limit; both read like a time-out, naming the limit.
TEST_F(HostileDownloadTest, SlowServersAreGivenUpByTheLimits) {
  web_answer_ = [](const RecordedRequest& r) {
    if (r.Target() == "/pub/versao.txt") return Answer::Full(200, "OK", {}, "245");
    Answer a;
    a.pieces.push_back({"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"});
    a.repeat = "x";
    a.repeat_pause = 100ms;
    return a;
  };
  package_address_ = "\"" + web_.Url("/pkg/Atualiza.7z") + "\"";
  engine::TdtmUpdate& engine = Engine();
  engine.services().transfer_limits.LowSpeedSeconds = 1;
  EXPECT_FALSE(engine.DownloadVEXA());
  std::string message = FailureMessage();
  EXPECT_TRUE(message.starts_with("ERRO-001\r\nDownload size:100000\r\n")) << message;
  EXPECT_NE(message.find("\r\nLastError:28\r\nLastErrorDesc:Low-speed limit: below 1024 bytes/s for 1 s\r\n"),
            std::string::npos)
      << message;

  testing_support::SilentLoopbackListener silent;
  const std::string silent_url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/Atualiza.7z";
  package_address_ = "\"" + silent_url + "\"";
  host_.boxes.clear();
  engine::TdtmUpdate& again = Engine();
  again.services().transfer_limits.ConnectTimeoutMs = 300;
  EXPECT_FALSE(again.DownloadVEXA());
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0],
            "Falha ao fazer downloadERRO-002\r\nResultCode:0\r\nResultString:\r\nLastError:28\r\n"
            "LastErrorDesc:Connect limit: no connection and TLS handshake within 300 ms\r\n"
            "Url:" +
                silent_url);
}

}  // namespace

// The package download against a loopback URL directory, package host and error collector.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/dtm_update.h"
#include "engine/run_log.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/reporting_engine_fixture.h"

namespace {

using testing_support::RecordingBar;

using testing_support::Answer;
using testing_support::LoopbackHttpServer;
using testing_support::ReadFile;
using testing_support::RecordedRequest;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// Runs DownloadVEXA against one loopback server that serves the version file, answers 404 for the
// signature and leaves the package to a handler each test may replace. The URL directory's answers
// come from the fixture, so a test can also withdraw the package's address. Success is judged by
// the saved file and the recorded number; failure by one shared check that compares the box, the
// report, the run log and the folder. Bodies are computed from their index, so a given size always
// yields the same bytes.
std::string Package(std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 2654435761u) >> 13);
  return bytes;
}

// The directory publishes the package's and the version file's addresses and the collector; the
// host answers versao.txt with the published number and the package with what the test sets.
class PackageDownloadTest : public testing_support::ReportingEngineFixture {
 protected:
  // The base receives this callback before web_ and package_address_ exist, so it must not be
  // called until construction is over.
  PackageDownloadTest() : ReportingEngineFixture([this](const std::string& key) { return Directory(key); }) {}

  std::string Directory(const std::string& key) const {
    if (key == "URLDOWNLOAD") return testing_support::UrlDirectory::Quoted(web_.Url("/pub/"));
    // With package_address_ cleared the key falls through to the empty answer below, which is how
    // a test unpublishes the package.
    if (key == "URLDOWNLOADVEXA" && !package_address_.empty()) {
      return testing_support::UrlDirectory::Quoted(web_.Url(package_address_));
    }
    return std::string();
  }

  std::string PackagePath() { return engine_.sPastaNova + "Atualiza_Vexa.7z"; }
  std::string LocalVersion() { return ReadFile(engine_.sPastaNova + "versao.txt"); }

  // The failure's message as the box shows it; checks the report, the log, 100 and the files.
  std::string ExpectFailureReported() {
    // ASSERT can't be used in a function that returns a value, so the count is expected first and
    // the early return keeps boxes[0] in range.
    EXPECT_EQ(host_.boxes.size(), 1u);
    if (host_.boxes.size() != 1u) return {};
    EXPECT_EQ(host_.icons, std::vector<engine::MessageIcon>{engine::MessageIcon::kError}) << "an error box";
    const std::string prefix = "Falha ao fazer download";
    EXPECT_TRUE(host_.boxes[0].starts_with(prefix)) << host_.boxes[0];
    // What follows the prefix is the bare message; the report and the run log must carry the same
    // text, so one string checks all three.
    const std::string message = host_.boxes[0].substr(prefix.size());
    const auto reports = Reports();
    EXPECT_EQ(reports.size(), 1u);
    if (reports.size() == 1u) {
      EXPECT_EQ(reports[0].at("operacao"), "DownloadVEXA04");
      EXPECT_TRUE(reports[0].at("erro").starts_with(message + "\r\nCGC:")) << reports[0].at("erro");
    }
    // Box, report and log are each compared as holding exactly one entry, so call this once per
    // test, after a single failed download.
    EXPECT_EQ(RunLogMessages(), std::vector<std::string>{"Falha(02) DownloadVEXA05\r\n" + message});
    // A failed download puts the number back to 100 and removes the package, even after a good
    // run: the redirect test gets here with 245 recorded and a package saved by its first
    // download.
    EXPECT_EQ(LocalVersion(), "100\r\n");
    EXPECT_FALSE(fs::exists(PackagePath()));
    for (const auto& entry : fs::directory_iterator(engine_.sPastaNova)) {
      EXPECT_EQ(entry.path().filename(), "versao.txt") << "nothing else is left behind";
    }
    return message;
  }

  // The server's handler reads version_ and package_ at each request, so a test can change them
  // between two downloads.
  std::string version_ = "245";
  std::string package_address_ = "/pkg/Atualiza.7z";
  std::function<Answer(const RecordedRequest&)> package_ = [](const RecordedRequest&) {
    return Answer::Full(200, "OK", {}, "7z-bytes");
  };
  // Declared last so that the members its handler reads are built before it and outlive it.
  LoopbackHttpServer web_{[this](const RecordedRequest& r) {
    if (r.Target() == "/pub/versao.txt") return Answer::Full(200, "OK", {}, version_);
    // No signature is published beside these packages.
    if (r.Target().ends_with(".minisig")) return Answer::Full(404, "Not Found", {}, "");
    return package_(r);
  }};
};

TEST_F(PackageDownloadTest, AGoodPackageIsSavedAndItsNumberRecorded) {
  // 3145733 bytes: an odd length, so the last block of a transfer in even-sized blocks is a
  // partial one.
  const std::string body = Package(3 * 1024 * 1024 + 5);
  package_ = [&](const RecordedRequest&) { return Answer::Full(200, "OK", {}, body); };
  // An older package in place must be replaced whole, not kept or appended to.
  WriteFile(PackagePath(), "the previous package");
  RecordingBar bar(engine::pbstMarquee);  // the download must set the normal style itself
  engine_.SetRunMode(engine::RunMode::kWindow, &bar);

  EXPECT_TRUE(engine_.DownloadVEXA());
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of binary.
  EXPECT_TRUE(ReadFile(PackagePath()) == body);
  EXPECT_EQ(LocalVersion(), "245\r\n");
  EXPECT_EQ(bar.style, engine::pbstNormal);
  EXPECT_EQ(bar.max, static_cast<int>(body.size())) << "the bar follows the package's bytes";
  EXPECT_EQ(bar.position, static_cast<int>(body.size()));
  EXPECT_GT(host_.messages, 0);
  EXPECT_TRUE(host_.boxes.empty());
  EXPECT_TRUE(servers_.collector().Requests().empty());
  const auto requests = web_.Requests();
  // The version file comes first, then the signature, then the package; the signature's 404
  // doesn't stop the download here.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].request_line, "GET /pkg/Atualiza.7z.minisig HTTP/1.1");
  EXPECT_EQ(requests[2].request_line, "GET /pkg/Atualiza.7z HTTP/1.1");
  EXPECT_EQ(std::distance(fs::directory_iterator(engine_.sPastaNova), fs::directory_iterator()), 2)
      << "only the package and the version file";
}

TEST_F(PackageDownloadTest, AnUnchangedOrUnknownPublishedNumberStillDownloads) {
  // The recorded number already equals the published 245, yet the package is fetched all the same.
  WriteFile(engine_.sPastaNova + "versao.txt", "245\r\n");
  EXPECT_TRUE(engine_.DownloadVEXA());
  EXPECT_EQ(ReadFile(PackagePath()), "7z-bytes");
  EXPECT_EQ(LocalVersion(), "245\r\n");

  // Text that holds no number can't be recorded, so 230 must survive although the package itself
  // is saved.
  version_ = "no number";
  WriteFile(engine_.sPastaNova + "versao.txt", "230\r\n");
  EXPECT_TRUE(engine_.DownloadVEXA());
  EXPECT_EQ(ReadFile(PackagePath()), "7z-bytes");
  EXPECT_EQ(LocalVersion(), "230\r\n") << "an unknown published number leaves the recorded one";
}

TEST_F(PackageDownloadTest, NoPublishedAddressFailsSilently) {
  package_address_.clear();
  WriteFile(engine_.sPastaNova + "versao.txt", "230\r\n");
  EXPECT_FALSE(engine_.DownloadVEXA());
  // Not even versao.txt is asked for: the missing package address ends the run before any request
  // to the host.
  EXPECT_TRUE(web_.Requests().empty());
  EXPECT_TRUE(servers_.collector().Requests().empty());
  // Unlike a failed transfer, this early return leaves the recorded number alone instead of
  // setting 100.
  EXPECT_EQ(LocalVersion(), "230\r\n");
}

TEST_F(PackageDownloadTest, A404WithItsBodyIsErro002) {
  package_ = [](const RecordedRequest&) { return Answer::Full(404, "Not Found", {}, "no such file"); };
  EXPECT_FALSE(engine_.DownloadVEXA());
  // LastError stays 0 because the transfer itself completed; the status alone makes it a failure.
  EXPECT_EQ(ExpectFailureReported(),
            "ERRO-002\r\nResultCode:404\r\nResultString:Not Found\r\nLastError:0\r\n"
            "LastErrorDesc:\r\nUrl:" +
                web_.Url("/pkg/Atualiza.7z"));
}

TEST_F(PackageDownloadTest, ABodyCutShortIsErro001) {
  package_ = [](const RecordedRequest&) {
    Answer a;
    // Written out by hand so that the header can announce 1000 bytes while just 400 follow.
    a.pieces.push_back({"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(400, 'p')});
    return a;
  };
  EXPECT_FALSE(engine_.DownloadVEXA());
  const std::string message = ExpectFailureReported();
  EXPECT_TRUE(
      message.starts_with("ERRO-001\r\nDownload size:1000\r\nDocument size:400\r\nResultCode:200\r\n"
                          "ResultString:OK\r\nLastError:18\r\n"))
      << message;
  // The error's description lies between the two checked ends and is left open.
  EXPECT_TRUE(message.ends_with("\r\nUrl:" + web_.Url("/pkg/Atualiza.7z"))) << message;
}

TEST_F(PackageDownloadTest, MoreBytesThanAnnouncedStopTheTransfer) {
  // No length announced and far more bytes than any block: the transfer must stop at the first.
  package_ = [](const RecordedRequest&) {
    Answer a;
    a.pieces.push_back({"HTTP/1.1 200 OK\r\n\r\n"});
    // 4096 pieces of 64 KiB are 256 MiB, far more than should ever be taken in.
    for (int i = 0; i < 4096; ++i) a.pieces.push_back({std::string(64 * 1024, 'z')});
    return a;
  };
  EXPECT_FALSE(engine_.DownloadVEXA());
  const std::string message = ExpectFailureReported();
  // Fatal, because the parsing below needs the number after "Document size:", a label of 14
  // characters.
  ASSERT_TRUE(message.starts_with("ERRO-001\r\nDownload size:0\r\nDocument size:")) << message;
  const long long received = std::stoll(message.substr(message.find("Document size:") + 14));
  EXPECT_GT(received, 0);
  // Half of the whole is 128 MiB, a loose bound that leaves room for whatever block size the
  // transfer uses.
  EXPECT_LT(received, 4096LL * 64 * 1024 / 2) << "the transfer went on after the announced length";
  EXPECT_NE(message.find("LastErrorDesc:More bytes arrived than were announced\r\n"), std::string::npos) << message;
}

TEST_F(PackageDownloadTest, ARedirectIsFollowedOnceAndTheReportNamesTheSecondAddress) {
  package_ = [this](const RecordedRequest& r) {
    if (r.Target() == "/pkg/Atualiza.7z") {
      // The extra spaces around the address must be trimmed before it is requested.
      return Answer::Full(302, "Found", {"Location:  " + web_.Url("/real/pkg.7z") + " "}, "moved");
    }
    return Answer::Full(200, "OK", {}, "real package");
  };
  EXPECT_TRUE(engine_.DownloadVEXA());
  EXPECT_EQ(ReadFile(PackagePath()), "real package");

  package_ = [this](const RecordedRequest& r) {
    if (r.Target() == "/pkg/Atualiza.7z") return Answer::Full(302, "Found", {"Location: " + web_.Url("/gone")}, "");
    // The second address fails, so the report must name it and its status rather than the 302 and
    // the first address.
    return Answer::Full(410, "Gone", {}, "gone");
  };
  EXPECT_FALSE(engine_.DownloadVEXA());
  EXPECT_TRUE(
      ExpectFailureReported().ends_with("ResultCode:410\r\nResultString:Gone\r\nLastError:0\r\n"
                                        "LastErrorDesc:\r\nUrl:" +
                                        web_.Url("/gone")));
}

TEST_F(PackageDownloadTest, A302WithoutLocationEndsWithAnEmptyAddress) {
  package_ = [](const RecordedRequest&) { return Answer::Full(302, "Found", {}, "moved"); };
  EXPECT_FALSE(engine_.DownloadVEXA());
  // The missing Location leaves an empty address in place of the first one, and that is what the
  // report shows after Url.
  EXPECT_EQ(ExpectFailureReported(),
            "ERRO-002\r\nResultCode:302\r\nResultString:Found\r\nLastError:0\r\nLastErrorDesc:\r\nUrl:");
  // The three are the version file, the signature and the package.
  EXPECT_EQ(web_.Requests().size(), 3u) << "no request to an empty address";
}

TEST_F(PackageDownloadTest, WithoutTheWindowNoBoxIsShown) {
  package_ = [](const RecordedRequest&) { return Answer::Full(500, "Server Error", {}, "x"); };
  // Without a window there is no bar to pass and no box to read, so the shared failure check,
  // which needs one box, can't be used here.
  engine_.SetRunMode(engine::RunMode::kHeadless, nullptr);
  EXPECT_FALSE(engine_.DownloadVEXA());
  EXPECT_TRUE(host_.boxes.empty());
  // Headless mode silences just the box: the report is still sent and the number still becomes
  // 100.
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_EQ(LocalVersion(), "100\r\n");
}

}  // namespace

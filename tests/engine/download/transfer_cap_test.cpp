// [Remote] MaxKiBPerSecond holds the package's transfer to its rate, against a loopback host.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/dtm_update.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/reporting_engine_fixture.h"

namespace {

using testing_support::Answer;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;

// Typed as 64-bit so that sizes and rates built from it compare with the engine's byte counts
// without narrowing.
constexpr std::int64_t kKiB = 1024;

class TransferCapTest : public testing_support::ReportingEngineFixture {
 protected:
  // The base is built before package_ and web_, so this lambda must not be called until the whole
  // fixture exists; Directory reads the server's port through web_.
  TransferCapTest() : ReportingEngineFixture([this](const std::string& key) { return Directory(key); }) {}

  std::string Directory(const std::string& key) const {
    if (key == "URLDOWNLOAD") return testing_support::UrlDirectory::Quoted(web_.Url("/pub/"));
    if (key == "URLDOWNLOADVEXA") return testing_support::UrlDirectory::Quoted(web_.Url("/pkg/Atualiza.7z"));
    return std::string();
  }

  // Declared ahead of web_, whose handler reads it: members are built in order and destroyed in
  // reverse, so the body outlives the server that sends it. Its size is 1024 * 1024 = 1048576
  // bytes.
  const std::string package_ = std::string(1024 * kKiB, 'p');
  // The package is published behind a redirect, whose second request must be held to the cap too.
  LoopbackHttpServer web_{[this](const RecordedRequest& r) {
    if (r.Target() == "/pub/versao.txt") return Answer::Full(200, "OK", {}, "245");
    if (r.Target() == "/pkg/Atualiza.7z") return Answer::Full(302, "Found", {"Location: " + web_.Url("/real.7z")}, "");
    if (r.Target() == "/real.7z") return Answer::Full(200, "OK", {}, package_);
    return Answer::Full(404, "Not Found", {}, "");
  }};
};

// A lower bound only: a loaded machine may take longer, never shorter.
TEST_F(TransferCapTest, APackageOfOneMiBAt256KiBPerSecondTakesAtLeastThreeSecondsAndSaysItsCap) {
  config::Settings settings = Settings();
  settings.max_kib_per_second = 256;
  engine::TdtmUpdate& engine = Restart(settings);
  // The setting is in KiB and the engine's cap in bytes, so 256 becomes 262144.
  EXPECT_EQ(engine.TransferCap(), 256 * kKiB);
  host_.follows_progress = true;

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(engine.DownloadVEXA()) << RunLog();
  const auto took = std::chrono::steady_clock::now() - start;

  // 1024 KiB at 256 KiB per second is 4 seconds; asking for 3 leaves a second of slack.
  EXPECT_GE(took, std::chrono::seconds(3));
  EXPECT_TRUE(testing_support::ReadFile(engine.sPastaNova + "Atualiza_Vexa.7z") == package_);
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(host_.progress.empty());
  for (const engine::StepProgress& p : host_.progress) {
    EXPECT_EQ(p.kind, engine::ProgressKind::kDownload);
    EXPECT_EQ(p.cap, 256 * kKiB) << "the live line shows the cap";
  }
  EXPECT_EQ(host_.progress.back().done, static_cast<std::int64_t>(package_.size()));
}

TEST_F(TransferCapTest, WithoutTheSettingNothingIsCapped) {
  // Zero stands for no cap, here and in each progress report.
  EXPECT_EQ(engine_.TransferCap(), 0);
  host_.follows_progress = true;
  ASSERT_TRUE(engine_.DownloadVEXA()) << RunLog();
  ASSERT_FALSE(host_.progress.empty());
  for (const engine::StepProgress& p : host_.progress) EXPECT_EQ(p.cap, 0);
}

}  // namespace

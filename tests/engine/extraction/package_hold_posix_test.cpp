// The downloaded package is held from its check to the end of its extraction: one replaced or
// written after the check is not extracted. A real 7-Zip package from a loopback publisher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/dtm_update.h"
#include "tests/fixtures/archive_maker.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/package_publisher.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::Answer;
using testing_support::ReadFile;
using testing_support::RecordedRequest;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

class PackageHoldTest : public testing_support::EngineFixture {
 protected:
  void SetUp() override {
    if (!maker_.available()) GTEST_SKIP() << "this build carries no 7-Zip";
    package_ = Make("Vexa.exe", "new program");
    other_ = Make("Vexa.exe", "not what was checked");
  }

  std::string Make(const std::string& name, const std::string& content) {
    TempFolder source;
    WriteFile(source.path() + "Atualiza_Vexa/" + name, content);
    const auto run = maker_.Run(source.path(), "a -mx0 pkg.7z Atualiza_Vexa");
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    return ReadFile(source.path() + "pkg.7z");
  }

  engine::TdtmUpdate& Downloaded() {
    config::Settings s;
    s.url_directory = publisher_.url_directory();
    s.signature_mode = config::SignatureMode::kOff;
    engine::TdtmUpdate& engine = Restart(s);
    engine.SetRunMode(engine::RunMode::kHeadless, nullptr);
    EXPECT_TRUE(engine.DownloadVEXA());
    return engine;
  }

  testing_support::ScopedVariable computer_{"COMPUTERNAME", "CAIXA-01"};
  testing_support::ArchiveMaker maker_;
  std::string package_, other_;
  testing_support::PackagePublisher publisher_{
      [this](const RecordedRequest&) { return Answer::Full(200, "OK", {}, package_); }};
};

TEST_F(PackageHoldTest, APackageChangedAfterItsCheckIsNotExtracted) {
  struct Case {
    const char* name;
    std::function<void(const std::string& package)> change;
  };
  const Case cases[] = {
      {"another package renamed over it",
       [this](const std::string& package) {
         WriteFile(package + ".planted", other_);
         fs::rename(package + ".planted", package);
       }},
      {"written in place", [](const std::string& package) { std::ofstream(package, std::ios::app) << "tail"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::TdtmUpdate& engine = Downloaded();
    const std::string package = engine.sPastaNova + "Atualiza_Vexa.7z";
    ASSERT_TRUE(ReadFile(package) == package_);
    c.change(package);
    host_ = testing_support::RecordingHost();
    EXPECT_FALSE(engine.Extrair7Z());
    EXPECT_NE(RunLog().find("Falha(03) Extrair7Z\r\nThe update package \"" + package +
                            "\" was changed or replaced after its check; it is not installed"),
              std::string::npos)
        << RunLog();
    EXPECT_FALSE(fs::exists(engine.sPastaTemp + "Atualiza_Vexa/Vexa.exe")) << "nothing extracted";
  }
  // Untouched, the same package is extracted.
  engine::TdtmUpdate& engine = Downloaded();
  ASSERT_TRUE(engine.Extrair7Z());
  EXPECT_EQ(ReadFile(engine.sPastaTemp + "Atualiza_Vexa/Vexa.exe"), "new program");
}

}  // namespace

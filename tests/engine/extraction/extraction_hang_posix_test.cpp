// A 7-Zip that hangs is ended with the helper it started, and the extraction fails leaving nothing
// below the extraction folder. This test program carries no 7-Zip of its own (nothing is written
// out or checked against the carried files), so the hanging tool placed in the folder is the one
// that runs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/resources.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/files_below.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FilesBelow;
using testing_support::WriteFile;
namespace fs = std::filesystem;

class ExtractionHangTest : public testing_support::EngineFixture {
 protected:
  ExtractionHangTest() : EngineFixture(Limits()) {}
  void SetUp() override { ASSERT_FALSE(platform::FindEmbeddedResource("7ZEXE")) << "this program must carry no 7-Zip"; }

  static config::Settings Limits() {
    config::Settings settings;
    settings.waits.extraction = 500ms;
    settings.waits.extraction_per_mib = 1ms;
    return settings;
  }
  void Publish(const std::string& content) { WriteFile(engine_.sPastaNova + "Atualiza_Vexa.7z", content); }
  std::string RunLog() const { return testing_support::TodaysRunLog(app_); }
};

TEST_F(ExtractionHangTest, AToolThatHangsIsEndedWithItsHelperAndTheExtractionFails) {
  // This test program carries no 7-Zip, so the folder's own tool runs: this one lists nothing,
  // then writes a file and hangs with a helper.
  const std::string pid_file = root_.path() + "helper.pid";
  fs::create_directories(app_);
  WriteFile(app_ + "7zz",
            "#!/bin/sh\n"
            "[ \"$1\" = l ] && exit 0\n"
            "mkdir -p \"" +
                app_ + "_UPDTMP/Atualiza_Vexa\" && echo partial > \"" + app_ +
                "_UPDTMP/Atualiza_Vexa/a.dat\"\n"
                "sleep 600 &\n"
                "echo $! > \"" +
                pid_file +
                "\"\n"
                "wait\n");
  fs::permissions(app_ + "7zz", fs::perms::owner_all);
  Publish("not looked at by this tool");

  EXPECT_FALSE(engine_.Extrair7Z());
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0], "Falha ao fazer Extrair7Z\"" + app_ + "7zz\" \"x " + engine_.sPastaNova +
                                "Atualiza_Vexa.7z -o" + engine_.sPastaTemp +
                                " -r -aoa\" did not end within 0.501 s and was ended with the programs it started");
  EXPECT_NE(RunLog().find("Falha(03) Extrair7Z\r\n\"" + app_ + "7zz\""), std::string::npos);
  EXPECT_EQ(FilesBelow(engine_.sPastaTemp), 0u);
  long long helper = 0;
  std::ifstream(pid_file) >> helper;
  ASSERT_GT(helper, 0);
  bool gone = false;
  for (int turn = 0; turn < 500 && !gone; ++turn) {
    // Ended, whether or not anyone has reaped it yet.
    std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
    std::string pid_text, name, state;
    gone = !(stat >> pid_text >> name >> state) || state == "Z";
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "the tool's helper is ended with it";
}

}  // namespace

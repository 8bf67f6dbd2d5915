// A folder standing where the engine expects one of its own files is said to be one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"

namespace {

namespace fs = std::filesystem;

// Puts a folder under the name of a file the engine reads, then checks that the call returns its
// failure value and that the run log gives the path and the reason.
class FolderInPlaceTest : public testing_support::EngineFixture {
 protected:
  std::string RunLog() const { return testing_support::TodaysRunLog(app_); }
};

TEST_F(FolderInPlaceTest, TheRecordedVersionFile) {
  fs::create_directories(engine_.sPastaNova + "versao.txt");
  // The failure comes back as version 0, not as an exception.
  EXPECT_EQ(engine_.GetVersaoBAIXADA(), 0);
  const std::string log = RunLog();
  EXPECT_NE(log.find("Falha(04) GetVersaoBAIXADA\r\n\"" + engine_.sPastaNova +
                     "versao.txt\" is a folder, not the recorded version file"),
            std::string::npos)
      << log;
}

TEST_F(FolderInPlaceTest, ThePackage) {
  fs::create_directories(engine_.sPastaNova + "Atualiza_Vexa.7z/Atualiza_Vexa");
  testing_support::WriteFile(engine_.sPastaTemp + "stale.txt", "stale");
  EXPECT_FALSE(engine_.Extrair7Z());
  const std::string why = "\"" + engine_.sPastaNova + "Atualiza_Vexa.7z\" is a folder, not the update package";
  // Must be an ASSERT: with no box recorded, reading boxes[0] below would be out of range.
  ASSERT_EQ(host_.boxes.size(), 1u);
  // The box joins the reason straight onto the method name, while the run log starts it on a new
  // line.
  EXPECT_EQ(host_.boxes[0], "Falha ao fazer Extrair7Z" + why);
  EXPECT_NE(RunLog().find("Falha(03) Extrair7Z\r\n" + why), std::string::npos);
  EXPECT_TRUE(fs::is_directory(engine_.sPastaNova + "Atualiza_Vexa.7z")) << "the folder is left as it is";
}

}  // namespace

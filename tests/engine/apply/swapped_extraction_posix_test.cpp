// The extraction folder swapped for a link to an outside folder between the extraction and the
// replacement (while the backup copies a large database, say): the replacement reads nothing
// through it, installs nothing from it, and records no new version.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/dtm_update.h"
#include "engine/work_names.h"
#include "platform/held_folder.h"
#include "tests/fixtures/engine_fixture.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;

class SwappedExtractionTest : public testing_support::EngineFixture {};

TEST_F(SwappedExtractionTest, TheReplacementRefusesAnExtractionFolderSwappedSinceTheExtraction) {
  WriteFile(app_ + "Vexa.exe", "installed program");
  WriteFile(engine_.sPastaTemp + "Atualiza_Vexa/Vexa.exe", "released program");
  WriteFile(root_.path() + "outside/Atualiza_Vexa/Vexa.exe", "outside program");
  fs::rename(app_ + "_UPDTMP", root_.path() + "aside");
  fs::create_directory_symlink(root_.path() + "outside", app_ + "_UPDTMP");

  EXPECT_FALSE(engine_.Atualizar());
  EXPECT_EQ(ReadFile(app_ + "Vexa.exe"), "installed program");
  EXPECT_FALSE(fs::exists(engine_.sPastaNova + engine::kInstalledVersionFileName));
  EXPECT_NE(
      RunLog().find("Falha(09) Atualizar03\r\nRefused \"" + engine_.sPastaTemp + "\": " + platform::kRefusedReplaced),
      std::string::npos)
      << RunLog();
}

}  // namespace

namespace {

// Swapped between two files of the replacement: the rest is not read through it, and what was
// placed goes back.
TEST_F(SwappedExtractionTest, AnExtractionFolderSwappedDuringTheReplacementFailsItAndRollsBack) {
  WriteFile(app_ + "Vexa.exe", "installed program");
  WriteFile(app_ + "modulos/fiscal.dll", "installed library");
  WriteFile(engine_.sPastaTemp + "Atualiza_Vexa/Vexa.exe", "released program");
  WriteFile(engine_.sPastaTemp + "Atualiza_Vexa/modulos/fiscal.dll", "released library");
  WriteFile(root_.path() + "outside/Atualiza_Vexa/Vexa.exe", "outside program");
  WriteFile(root_.path() + "outside/Atualiza_Vexa/modulos/fiscal.dll", "outside library");
  testing_support::RecordingBar bar;
  engine_.SetRunMode(engine::RunMode::kWindow, &bar);
  host_.on_pump = [this] {
    if (fs::is_symlink(app_ + "_UPDTMP") || !fs::exists(app_ + "_UPDJRN")) return;
    fs::rename(app_ + "_UPDTMP", root_.path() + "aside");
    fs::create_directory_symlink(root_.path() + "outside", app_ + "_UPDTMP");
  };

  EXPECT_FALSE(engine_.Atualizar());
  EXPECT_EQ(ReadFile(app_ + "Vexa.exe"), "installed program");
  EXPECT_EQ(ReadFile(app_ + "modulos/fiscal.dll"), "installed library");
  EXPECT_EQ(engine_.Rollbacks(), engine::RollbackResult::kDone);
}

}  // namespace

namespace {

// Renamed away with nothing put in its place: the replacement does not go on with an empty
// extraction folder made anew, which would install nothing and record the version all the same.
TEST_F(SwappedExtractionTest, AnExtractionFolderRenamedAwayIsNotMadeAnewForTheReplacement) {
  WriteFile(app_ + "Vexa.exe", "installed program");
  WriteFile(engine_.sPastaTemp + "Atualiza_Vexa/Vexa.exe", "released program");
  fs::rename(app_ + "_UPDTMP", root_.path() + "aside");

  EXPECT_FALSE(engine_.Atualizar());
  EXPECT_EQ(ReadFile(app_ + "Vexa.exe"), "installed program");
  EXPECT_FALSE(fs::exists(engine_.sPastaNova + engine::kInstalledVersionFileName));
  EXPECT_FALSE(fs::exists(app_ + "_UPDTMP")) << "not made anew";
}

}  // namespace

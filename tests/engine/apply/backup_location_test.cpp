// Where the installation lies does not decide what its backup takes: the left-out folder names
// count only below the program folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "engine/dtm_update.h"
#include "platform/paths.h"
#include "tests/fixtures/engine_doubles.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::RecordingHost;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

struct Location {
  const char* name;
  const char* program_folder;  // below the test's folder
};

// CTest names a case by how GoogleTest prints it: by its name, not its bytes.
void PrintTo(const Location& c, std::ostream* os) { *os << c.name; }

class BackupLocationTest : public ::testing::TestWithParam<Location> {};

TEST_P(BackupLocationTest, TheInstallationIsBackedUpAndItsOwnLeftOutFoldersStayOut) {
  TempFolder dir;
  const std::string app = dir.path() + GetParam().program_folder + platform::kPathDelim;
  WriteFile(app + "Vexa.exe", "program");
  WriteFile(app + "dados/VEXA.FDB", "database");
  WriteFile(app + "NFe/esquema.xsd", "left out");
  WriteFile(app + "Suporte/acesso.ini", "left out");
  RecordingHost host;
  engine::TdtmUpdate engine(host, {}, app);
  EXPECT_TRUE(engine.BackupVEXA());
  EXPECT_TRUE(fs::exists(engine.sPastaBackup + "Vexa.exe"));
  EXPECT_TRUE(fs::exists(engine.sPastaBackup + "dados/VEXA.FDB"));
  EXPECT_FALSE(fs::exists(engine.sPastaBackup + "NFe"));
  EXPECT_FALSE(fs::exists(engine.sPastaBackup + "Suporte"));
}

INSTANTIATE_TEST_SUITE_P(
    Locations, BackupLocationTest,
    ::testing::Values(Location{"Plain", "VEXABASE"}, Location{"BelowSupport", "Suporte/Vexa"},
                      Location{"BelowTheUpdatersName", "VexaUpdate/Vexa"}, Location{"BelowPdf", "PDF/Vexa"},
                      Location{"NamedLikeALeftOutFolder", "Copia"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace

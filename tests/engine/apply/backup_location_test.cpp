// Where the installation lies does not decide what its backup takes: the left-out folder names
// count only below the program folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::WriteFile;
namespace fs = std::filesystem;

struct Location {
  const char* name;
  const char* program_folder;  // below the test's folder
};

// CTest names a case by how GoogleTest prints it: by its name, not its bytes.
void PrintTo(const Location& c, std::ostream* os) { *os << c.name; }

class BackupLocationTest : public testing_support::EngineFixture, public ::testing::WithParamInterface<Location> {
 protected:
  BackupLocationTest() : EngineFixture({}, GetParam().program_folder) {}
};

TEST_P(BackupLocationTest, TheInstallationIsBackedUpAndItsOwnLeftOutFoldersStayOut) {
  WriteFile(app_ + "Vexa.exe", "program");
  WriteFile(app_ + "dados/VEXA.FDB", "database");
  WriteFile(app_ + "NFe/esquema.xsd", "left out");
  WriteFile(app_ + "Suporte/acesso.ini", "left out");
  EXPECT_TRUE(engine_.BackupVEXA());
  EXPECT_TRUE(fs::exists(engine_.sPastaBackup + "Vexa.exe"));
  EXPECT_TRUE(fs::exists(engine_.sPastaBackup + "dados/VEXA.FDB"));
  EXPECT_FALSE(fs::exists(engine_.sPastaBackup + "NFe"));
  EXPECT_FALSE(fs::exists(engine_.sPastaBackup + "Suporte"));
}

INSTANTIATE_TEST_SUITE_P(Locations, BackupLocationTest,
                         ::testing::Values(Location{"Plain", "VEXABASE"}, Location{"BelowSupport", "Suporte/Vexa"},
                                           Location{"BelowTheUpdatersName", "VexaUpdate/Vexa"},
                                           Location{"BelowPdf", "PDF/Vexa"},
                                           Location{"NamedLikeALeftOutFolder", "Copia"}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

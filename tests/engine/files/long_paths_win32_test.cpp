// Paths beyond MAX_PATH, as a deep package folder gives below the program folder: the package's
// files are listed, installed and backed up, folders of 248 characters and more are created, and
// the work folders are emptied. The paths reach the Windows API in the "\\?\" form.
#include <gtest/gtest.h>

#include "base/text.h"
#include "engine/dtm_update.h"
#include "platform/files.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/platform_file.h"

namespace {

using testing_support::ReadThroughPlatform;

// One folder name of 120 characters: two of them below the program folder make a folder path of
// 248 characters and more, three a file path well over 260.
const std::string kLongName(120, 'p');

class LongPathsTest : public testing_support::EngineFixture {
 protected:
  ~LongPathsTest() override {
    // TempFolder's own removal goes through the standard library, which cannot reach that deep.
    platform::EmptyFolder(root_.path());
  }
  const std::string deep_ = "Modulos\\A" + kLongName + "\\B" + kLongName + "\\C" + kLongName + "\\";
};

TEST_F(LongPathsTest, APackageFolderDeeperThan260CharactersIsInstalledAndBackedUp) {
  const std::string package_file = engine_.sPastaTemp + "Atualiza_Vexa\\" + deep_ + "Relatorios.dll";
  ASSERT_GT(package_file.size(), 260u);
  ASSERT_GE(base::FolderPart(app_ + deep_).size(), 248u);
  ASSERT_TRUE(platform::CreateFolders(base::FolderPart(package_file)));
  ASSERT_TRUE(platform::WriteProgramFile(package_file, "new library"));
  ASSERT_TRUE(platform::RegularFileExists(package_file));

  engine_.ListarArquivos(engine_.sPastaTemp + "Atualiza_Vexa\\", {"*.*"}, {""}, false);
  ASSERT_EQ(engine_.fdmArquivos.RecordCount(), 1u) << "the deep folder was not listed";
  EXPECT_EQ(engine_.fdmArquivos.Records()[0].ORIGEM, package_file);

  EXPECT_TRUE(engine_.Atualizar());
  const std::string installed = app_ + deep_ + "Relatorios.dll";
  EXPECT_EQ(ReadThroughPlatform(installed), "new library");

  // The backup lays the installation out 8 characters deeper still.
  EXPECT_TRUE(engine_.BackupVEXA());
  EXPECT_EQ(ReadThroughPlatform(engine_.sPastaBackup + deep_ + "Relatorios.dll"), "new library");

  // A second package replaces the installed file in its 248+ character folder.
  ASSERT_TRUE(platform::WriteProgramFile(package_file, "newer library"));
  EXPECT_TRUE(engine_.Atualizar());
  EXPECT_EQ(ReadThroughPlatform(installed), "newer library");

  EXPECT_EQ(RunLog().find("Falha("), std::string::npos) << RunLog();
  EXPECT_TRUE(platform::EmptyFolder(engine_.sPastaTemp));
  EXPECT_FALSE(platform::FileExists(package_file));
}

TEST_F(LongPathsTest, TheFileFunctionsReachBeyondMaxPath) {
  const std::string folder = app_ + deep_;
  const std::string file = folder + "Dados.dat";
  ASSERT_GT(file.size(), 260u);
  EXPECT_FALSE(platform::FileExists(folder));
  ASSERT_TRUE(platform::CreateFolders(folder));
  EXPECT_TRUE(platform::CreateFolders(folder)) << "an existing folder is no failure";
  EXPECT_TRUE(platform::FileExists(folder));
  EXPECT_FALSE(platform::RegularFileExists(folder));

  ASSERT_TRUE(platform::WriteProgramFile(file, "first"));
  ASSERT_TRUE(platform::CopyFileReplacing(file, folder + "Copia.dat"));
  EXPECT_EQ(ReadThroughPlatform(folder + "Copia.dat"), "first");
  ASSERT_TRUE(platform::RenameReplacing(folder + "Copia.dat", file));
  EXPECT_EQ(ReadThroughPlatform(file), "first");
  std::vector<std::string> unreadable;
  EXPECT_EQ(platform::ListFilesBelow(app_ + "Modulos\\", false, &unreadable), std::vector<std::string>{file});
  EXPECT_TRUE(unreadable.empty());
  EXPECT_TRUE(platform::RemoveFile(file));
  EXPECT_FALSE(platform::FileExists(file));
}

}  // namespace

// Backup copies that Linux really refuses or cuts short: the earlier copy of that file survives.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/dtm_update.h"
#include "platform/held_folder.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/file_size_limit.h"
#include "tests/fixtures/immutable_file.h"

namespace {

using testing_support::FileSizeLimit;
using testing_support::ImmutableFile;
using testing_support::ReadFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;

class InstallationBackupPosixTest : public testing_support::EngineFixture {
 protected:
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    return names;
  }
};

TEST_F(InstallationBackupPosixTest, AFailedCopyKeepsTheEarlierCopyAndTheBackupGoesOn) {
  // What refuses the fresh copy: the backup's sub-folder (no new name in it) or the earlier copy.
  for (const char* refusing : {"dados", "dados/ESTOQUE.FDB"}) {
    fs::remove_all(engine_.sPastaBackup);
    WriteFile(app_ + "dados/ESTOQUE.FDB", "last good");
    WriteFile(app_ + "Vexa.exe", "old program");
    ASSERT_TRUE(engine_.BackupVEXA());
    WriteFile(app_ + "dados/ESTOQUE.FDB", "current");
    WriteFile(app_ + "Vexa.exe", "new program");
    {
      ImmutableFile lock(engine_.sPastaBackup + refusing);
      if (!lock.set()) GTEST_SKIP() << "this file system cannot make " << refusing << " immutable (chattr +i failed)";

      EXPECT_FALSE(engine_.BackupVEXA()) << refusing << ": the backup is not whole";
      const std::string log = RunLog();
      EXPECT_NE(
          log.find(">>Falha(10) BackupVEXA\r\n1 file(s) left out of the backup: \"" + app_ + "dados/ESTOQUE.FDB\": ("),
          std::string::npos)
          << log;

      EXPECT_EQ(ReadFile(engine_.sPastaBackup + "dados/ESTOQUE.FDB"), "last good") << refusing;
      EXPECT_EQ(ReadFile(engine_.sPastaBackup + "Vexa.exe"), "new program") << refusing;
      EXPECT_EQ(Names(engine_.sPastaBackup + "dados"), std::vector<std::string>{"ESTOQUE.FDB"})
          << refusing << ": no temporary copy is left behind";
    }
  }
}

// Every file left out is named in one run-log entry, each with the system's reason.
TEST_F(InstallationBackupPosixTest, OneEntryNamesEveryFileLeftOutAndWhy) {
  WriteFile(app_ + "dados/ESTOQUE.FDB", "db");
  WriteFile(app_ + "Vexa.exe", "program");
  WriteFile(app_ + "midas.dll", "library");
  ASSERT_TRUE(engine_.BackupVEXA());
  ImmutableFile held_db(engine_.sPastaBackup + "dados/ESTOQUE.FDB");
  ImmutableFile held_program(engine_.sPastaBackup + "Vexa.exe");
  if (!held_db.set() || !held_program.set()) GTEST_SKIP() << "this file system cannot make files immutable";

  EXPECT_FALSE(engine_.BackupVEXA());
  const std::vector<std::string> entries = RunLogMessages();
  ASSERT_EQ(entries.size(), 1u) << RunLog();
  EXPECT_EQ(entries[0], "Falha(10) BackupVEXA\r\n2 file(s) left out of the backup: \"" + app_ +
                            "Vexa.exe\": (5) Operation not permitted; \"" + app_ +
                            "dados/ESTOQUE.FDB\": (5) Operation not permitted");
}

// A copy cut off halfway, as a disk that fills up cuts it: the earlier copy was never touched.
TEST_F(InstallationBackupPosixTest, ACopyCutShortKeepsTheEarlierCopyWhole) {
  WriteFile(app_ + "dados/ESTOQUE.FDB", "last good");
  WriteFile(app_ + "Vexa.exe", "old program");
  ASSERT_TRUE(engine_.BackupVEXA());
  const std::string grown(256 * 1024, 'd');
  WriteFile(app_ + "dados/ESTOQUE.FDB", grown);
  WriteFile(app_ + "Vexa.exe", "new program");
  {
    FileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.set());
    EXPECT_FALSE(engine_.BackupVEXA()) << "the backup is not whole";
  }
  EXPECT_EQ(ReadFile(engine_.sPastaBackup + "dados/ESTOQUE.FDB"), "last good");
  EXPECT_EQ(ReadFile(engine_.sPastaBackup + "Vexa.exe"), "new program") << "the backup went on";
  EXPECT_EQ(Names(engine_.sPastaBackup + "dados"), std::vector<std::string>{"ESTOQUE.FDB"})
      << "the cut copy is not left behind";

  EXPECT_TRUE(engine_.BackupVEXA());
  EXPECT_TRUE(ReadFile(engine_.sPastaBackup + "dados/ESTOQUE.FDB") == grown) << "with room, the copy is made";
}

TEST_F(InstallationBackupPosixTest, AFirstCopyCutShortLeavesNothingUnderItsName) {
  WriteFile(app_ + "dados/ESTOQUE.FDB", std::string(256 * 1024, 'd'));
  WriteFile(app_ + "Vexa.exe", "program");
  fs::permissions(app_ + "Vexa.exe", fs::perms(0751));
  {
    FileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.set());
    EXPECT_FALSE(engine_.BackupVEXA()) << "the backup is not whole";
  }
  EXPECT_TRUE(Names(engine_.sPastaBackup + "dados").empty()) << "no part of the database bears its name";
  EXPECT_EQ(ReadFile(engine_.sPastaBackup + "Vexa.exe"), "program");
  EXPECT_EQ(fs::status(engine_.sPastaBackup + "Vexa.exe").permissions(), fs::perms(0751));
}

}  // namespace

// Files of the installation turned into links to outside files after the backup listed them, the
// file itself and a folder on its way: neither outside file is read into the backup, each is named
// in the run log, and the backup goes on with the rest.
TEST_F(InstallationBackupPosixTest, AFileSwappedForALinkAfterTheListingIsNotCopied) {
  WriteFile(root_.path() + "outside/segredo.ini", "outside secret");
  WriteFile(root_.path() + "outside/dados/VEXA.FDB", "outside database");
  WriteFile(app_ + "Vexa.exe", "program");
  WriteFile(app_ + "config/VEXA.INI", "settings");
  WriteFile(app_ + "dados/VEXA.FDB", "database");
  testing_support::RecordingBar bar;
  engine_.SetRunMode(engine::RunMode::kWindow, &bar);
  // The first pump comes after the first file's copy, long after the listing.
  host_.on_pump = [this] {
    if (fs::is_symlink(app_ + "config/VEXA.INI")) return;
    fs::remove(app_ + "config/VEXA.INI");
    fs::create_symlink(root_.path() + "outside/segredo.ini", app_ + "config/VEXA.INI");
    fs::rename(app_ + "dados", root_.path() + "dados-aside");
    fs::create_directory_symlink(root_.path() + "outside/dados", app_ + "dados");
  };

  EXPECT_FALSE(engine_.BackupVEXA()) << "the backup is not whole";
  EXPECT_EQ(ReadFile(engine_.sPastaBackup + "Vexa.exe"), "program");
  EXPECT_FALSE(fs::exists(engine_.sPastaBackup + "config/VEXA.INI"));
  EXPECT_FALSE(fs::exists(engine_.sPastaBackup + "dados/VEXA.FDB"));
  const std::string log = RunLog();
  EXPECT_NE(log.find("2 file(s) left out of the backup: "), std::string::npos) << log;
  EXPECT_NE(log.find("\"" + app_ + "config/VEXA.INI\": it is a link or junction"), std::string::npos) << log;
  EXPECT_NE(log.find("\"" + app_ + "dados/VEXA.FDB\": it is a link or junction"), std::string::npos) << log;
  EXPECT_EQ(log.find("outside"), std::string::npos) << "nothing outside was named, let alone read";
}

// The backup's folder swapped for a link to an outside folder between two copies: the backup
// stops there, no copy lands outside, and the run log says why.
TEST_F(InstallationBackupPosixTest, ABackupFolderSwappedBetweenTwoCopiesStopsTheBackup) {
  fs::create_directories(root_.path() + "outside");
  WriteFile(app_ + "Vexa.exe", "program");
  WriteFile(app_ + "config/VEXA.INI", "settings");
  WriteFile(app_ + "dados/VEXA.FDB", "database");
  testing_support::RecordingBar bar;
  engine_.SetRunMode(engine::RunMode::kWindow, &bar);
  const std::string backup = app_ + "_UPDBKP";
  host_.on_pump = [&] {
    if (fs::is_symlink(backup)) return;
    fs::rename(backup, root_.path() + "backup-aside");
    fs::create_directory_symlink(root_.path() + "outside", backup);
  };

  EXPECT_FALSE(engine_.BackupVEXA());
  EXPECT_TRUE(fs::is_empty(root_.path() + "outside"));
  EXPECT_NE(
      RunLog().find("Falha(10) BackupVEXA\r\nRefused \"" + engine_.sPastaBackup + "\": " + platform::kRefusedReplaced),
      std::string::npos)
      << RunLog();
}

// A backup copy that Linux really refuses to write: the earlier copy of that file survives.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/dtm_update.h"
#include "tests/fixtures/engine_doubles.h"
#include "tests/fixtures/immutable_file.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::ImmutableFile;
using testing_support::ReadFile;
using testing_support::RecordingHost;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

TEST(InstallationBackupPosixTest, AFailedCopyKeepsTheEarlierCopyAndTheBackupGoesOn) {
  // What refuses the fresh copy: the backup's sub-folder (no new name in it) or the earlier copy.
  for (const char* refusing : {"dados", "dados/ESTOQUE.FDB"}) {
    TempFolder dir;
    const std::string app = dir.path() + "VEXABASE/";
    RecordingHost host;
    engine::TdtmUpdate engine{host, {}, app};
    WriteFile(app + "dados/ESTOQUE.FDB", "last good");
    WriteFile(app + "Vexa.exe", "old program");
    ASSERT_TRUE(engine.BackupVEXA());
    WriteFile(app + "dados/ESTOQUE.FDB", "current");
    WriteFile(app + "Vexa.exe", "new program");
    {
      ImmutableFile lock(engine.sPastaBackup + refusing);
      if (!lock.set()) GTEST_SKIP() << "this file system cannot make " << refusing << " immutable (chattr +i failed)";

      EXPECT_TRUE(engine.BackupVEXA()) << refusing;

      EXPECT_EQ(ReadFile(engine.sPastaBackup + "dados/ESTOQUE.FDB"), "last good") << refusing;
      EXPECT_EQ(ReadFile(engine.sPastaBackup + "Vexa.exe"), "new program") << refusing;
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(engine.sPastaBackup + "dados")) left.push_back(e.path().filename());
      EXPECT_EQ(left, std::vector<std::string>{"ESTOQUE.FDB"}) << refusing << ": no temporary copy is left behind";
    }
  }
}

}  // namespace

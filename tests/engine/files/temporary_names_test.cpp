// The temporary copies written beside their destinations: one short form, so any name that fits the
// file system installs, and a sweep that removes the ones a killed run left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "engine/dtm_update.h"
#include "engine/files/stale_temporaries.h"
#include "platform/files.h"
#include "tests/fixtures/engine_doubles.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), folder).generic_string());
  }
  return names;
}

TEST(TemporaryNamesTest, OnlyTheProgramsOwnFormIsTakenForATemporaryName) {
  struct Case {
    const char* name;
    bool temporary;
  };
  const Case cases[] = {
      {"~vexaupdAb12Z9.tmp", true},  {"~vexaupd000000.tmp", true},
      {"~vexaupdAb12Z.tmp", false},  {"~vexaupdAb12Z9x.tmp", false},
      {"~vexaupdAb-2Z9.tmp", false}, {"~VEXAUPDAb12Z9.tmp", false},
      {"~vexaupdAb12Z9.TMP", false}, {"data01.dat.a1B2c3", false},
      {"vxA1B2.tmp", false},         {"Vexa.exe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::IsTemporaryName(c.name), c.temporary) << c.name;
}

// Where temporaries are written: the work folders, the program folder's own files and the folders
// the extracted package places files in ("modulos"). A data folder the package does not touch
// ("dados") is not even listed.
TEST(TemporaryNamesTest, TheSweepRemovesWhatAKilledRunLeftAndNothingElse) {
  TempFolder dir;
  const std::string app = dir.path() + "VEXABASE/";
  const char* const stale[] = {"~vexaupdAb12Z9.tmp", "modulos/~vexaupd3Kq9Zt.tmp", "_UPDBKP/dados/~vexaupdQQQQQQ.tmp",
                               "_UPDTMP/Atualiza_Vexa/~vexaupd000001.tmp", "_UPDJRN/guardados/~vexaupd000002.tmp"};
  for (const char* name : stale) WriteFile(app + name, "half a copy");
  const char* const kept[] = {"Vexa.exe",
                              "modulos/fiscal.dll",
                              "data01.dat.a1B2c3",
                              "~vexaupd.tmp",
                              "_UPDBKP/dados/VEXA.FDB",
                              "_UPDTMP/Atualiza_Vexa/modulos/fiscal.dll",
                              "dados/~vexaupdDDDDDD.tmp",
                              "modulos/sub/~vexaupd000003.tmp"};
  for (const char* name : kept) WriteFile(app + name, "whole");

  EXPECT_EQ(engine::RemoveStaleTemporaries(app), 5);
  EXPECT_EQ(FilesBelow(app), std::set<std::string>(std::begin(kept), std::end(kept)));
}

TEST(TemporaryNamesTest, ACopyLeavesNoTemporaryNameBehindWhetherItSucceedsOrNot) {
  TempFolder dir;
  WriteFile(dir.path() + "new/Vexa.exe", "new");
  WriteFile(dir.path() + "app/Vexa.exe", "old");
  EXPECT_TRUE(platform::CopyFileReplacing(dir.path() + "new/Vexa.exe", dir.path() + "app/Vexa.exe"));
  EXPECT_FALSE(platform::CopyFileReplacing(dir.path() + "new/missing.exe", dir.path() + "app/missing.exe"));
  fs::create_directories(dir.path() + "app/folder.exe");
  EXPECT_FALSE(platform::CopyFileReplacing(dir.path() + "new/Vexa.exe", dir.path() + "app/folder.exe"));
  EXPECT_EQ(FilesBelow(dir.path() + "app/"), (std::set<std::string>{"Vexa.exe"}));
  EXPECT_EQ(ReadFile(dir.path() + "app/Vexa.exe"), "new");
}

#ifndef _WIN32
// Windows' own path limit (260 characters in all) is another matter; on Linux a name of 255 bytes,
// the most the file system takes, installs.
TEST(TemporaryNamesTest, ANameAsLongAsTheFileSystemAllowsIsInstalled) {
  TempFolder dir;
  const std::string name = std::string(251, 'n') + ".dat";
  ASSERT_EQ(name.size(), 255u);
  WriteFile(dir.path() + "new/" + name, "new");
  WriteFile(dir.path() + "app/" + name, "old");
  testing_support::RecordingHost host;
  engine::TdtmUpdate engine(host, {}, dir.path() + "app/");
  EXPECT_NO_THROW(engine.ReplaceFileRetrying(dir.path() + "new/" + name, dir.path() + "app/" + name));
  EXPECT_EQ(ReadFile(dir.path() + "app/" + name), "new");
  EXPECT_NO_THROW(engine.ReplaceFileRetrying(dir.path() + "new/" + name, dir.path() + "app/sub/" + name));
  EXPECT_EQ(ReadFile(dir.path() + "app/sub/" + name), "new");
}
#endif

}  // namespace

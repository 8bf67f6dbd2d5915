// The updater's own files in the program folder and in _UPDNEW against what a hostile local user
// plants at their names: the batch file, the recorded version and the copy written beside it, the
// settings' copy. Nothing is read or written through a plant, none is waited on, and each is moved
// aside with a run-log entry so that the updater's own file is made. Real files, the real engine.
#include "engine/planted_names.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/work_names.h"
#include "platform/own_files.h"
#include "platform/paths.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/links.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using platform::PathKind;
using testing_support::ReadFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;

enum class Plant { kLinkToOutside, kSecondName, kFolder, kFifo };

struct PlantCase {
  const char* name;
  Plant plant;
  PathKind kind;
  const char* why;
};

std::vector<PlantCase> PlantCases() {
  std::vector<PlantCase> cases = {
      {"a link to a file outside", Plant::kLinkToOutside, PathKind::kLink, platform::kRefusedLink},
      {"a second name of a file outside", Plant::kSecondName, PathKind::kRegular, platform::kRefusedSecondName},
      {"a folder", Plant::kFolder, PathKind::kFolder, platform::kRefusedNotRegular},
  };
#ifndef _WIN32
  cases.push_back({"a FIFO", Plant::kFifo, PathKind::kOther, platform::kRefusedNotRegular});
#endif
  return cases;
}

class PlantedNamesTest : public testing_support::EngineFixture {
 protected:
  PlantedNamesTest() { WriteFile(outside_, "999\r\n"); }

  // False when this account cannot make that plant here (a test skips then).
  bool PlantAt(const PlantCase& c, const std::string& at) const {
    std::error_code ec;
    switch (c.plant) {
      case Plant::kLinkToOutside:
        return testing_support::Link(outside_, at, false);
      case Plant::kSecondName:
        fs::create_hard_link(fs::u8path(outside_), fs::u8path(at), ec);
        return !ec;
      case Plant::kFolder:
        return fs::create_directory(fs::u8path(at), ec);
      case Plant::kFifo:
#ifndef _WIN32
        return ::mkfifo(at.c_str(), 0600) == 0;
#else
        return false;
#endif
    }
    return false;
  }
  // The entry that says the plant at `path` went to its first name aside.
  std::string MovedAside(const std::string& path, const char* why) const {
    return std::string(engine::kPlantedHeading) + "\r\n" +
           engine::PlantedEntry(path, why, platform::PlantedAsideName(path, 1), "");
  }
  void ExpectOutsideUntouched(const std::string& when) const { EXPECT_EQ(ReadFile(outside_), "999\r\n") << when; }

  const std::string outside_ = root_.path() + "outside.txt";
};

TEST_F(PlantedNamesTest, TheBatchFileIsMadeWhateverWasPlantedAtItsName) {
  const std::string updater = app_ + "VexaUpdate.exe";
  const std::string batch = app_ + "VexaUpdate.bat";
  for (const PlantCase& c : PlantCases()) {
    fs::remove(fs::u8path(batch));
    fs::remove_all(fs::u8path(platform::PlantedAsideName(batch, 1)));
    if (!PlantAt(c, batch)) GTEST_SKIP() << "cannot plant " << c.name << " here";
    engine_.GeraBAT(app_ + "_UPDTMP" + platform::kPathDelim + "VexaUpdate.exe", updater);
    EXPECT_EQ(platform::KindOf(batch), PathKind::kRegular) << c.name;
    EXPECT_NE(ReadFile(batch).find("NET STOP svcVexaUpdate"), std::string::npos) << c.name;
    EXPECT_EQ(platform::KindOf(platform::PlantedAsideName(batch, 1)), c.kind) << c.name;
    const std::vector<std::string> messages = RunLogMessages();
    ASSERT_FALSE(messages.empty()) << c.name;
    EXPECT_EQ(messages.back(), MovedAside(batch, c.why)) << c.name;
    ExpectOutsideUntouched(c.name);
  }
}

// The recorded version is never read through a plant nor waited on (read as no number, so the
// package is downloaded again), and the next record moves the plant aside.
TEST_F(PlantedNamesTest, TheRecordedVersionIsNeverReadThroughAPlantAndIsRecordedAgain) {
  const std::string record = engine_.sPastaNova + engine::kVersionFileName;
  for (const PlantCase& c : PlantCases()) {
    fs::remove(fs::u8path(record));
    fs::remove_all(fs::u8path(platform::PlantedAsideName(record, 1)));
    if (!PlantAt(c, record)) GTEST_SKIP() << "cannot plant " << c.name << " here";
    EXPECT_EQ(engine_.GetVersaoBAIXADA(), 0) << c.name << ": the outside file's number is not read";
    engine_.SetVersaoBAIXADA(250);
    EXPECT_EQ(platform::KindOf(record), PathKind::kRegular) << c.name;
    EXPECT_EQ(ReadFile(record), "250\r\n") << c.name;
    EXPECT_EQ(engine_.GetVersaoBAIXADA(), 250) << c.name;
    EXPECT_EQ(platform::KindOf(platform::PlantedAsideName(record, 1)), c.kind) << c.name;
    const std::vector<std::string> messages = RunLogMessages();
    ASSERT_GE(messages.size(), 2u) << c.name;
    EXPECT_TRUE(messages[messages.size() - 2].starts_with("Falha(04) GetVersaoBAIXADA\r\n\"" + record + "\""))
        << c.name << ": " << messages[messages.size() - 2];
    EXPECT_EQ(messages.back(), MovedAside(record, c.why)) << c.name;
    ExpectOutsideUntouched(c.name);
  }
}

// The copy written beside the record first, then renamed over it, is one of the updater's own too.
TEST_F(PlantedNamesTest, APlantAtTheCopyBesideTheRecordIsMovedAside) {
  const std::string record = engine_.sPastaNova + engine::kVersionFileName;
  const std::string beside = platform::OwnFileBeside(record);
  for (const PlantCase& c : PlantCases()) {
    fs::remove_all(fs::u8path(beside));
    fs::remove_all(fs::u8path(platform::PlantedAsideName(beside, 1)));
    if (!PlantAt(c, beside)) GTEST_SKIP() << "cannot plant " << c.name << " here";
    engine_.SetVersaoBAIXADA(251);
    EXPECT_EQ(ReadFile(record), "251\r\n") << c.name;
    EXPECT_EQ(platform::KindOf(platform::PlantedAsideName(beside, 1)), c.kind) << c.name;
    EXPECT_EQ(RunLogMessages().back(), MovedAside(beside, c.why)) << c.name;
    ExpectOutsideUntouched(c.name);
  }
}

// "--protect-settings" writes the settings' copy through OpenOwnFileMovingPlant, as here.
TEST_F(PlantedNamesTest, TheSettingsCopyIsMadeWhateverWasPlantedAtItsName) {
  const std::string copy = app_ + "VexaUpdate.ini.new";
  for (const PlantCase& c : PlantCases()) {
    fs::remove(fs::u8path(copy));
    fs::remove_all(fs::u8path(platform::PlantedAsideName(copy, 1)));
    if (!PlantAt(c, copy)) GTEST_SKIP() << "cannot plant " << c.name << " here";
    std::string why;
    platform::OwnedFile file = engine::OpenOwnFileMovingPlant(app_, copy, platform::OwnOpen::kWrite, &why);
    ASSERT_TRUE(file) << c.name << ": " << why;
    std::fputs("[Remote]\r\n", file.get());
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadFile(copy), "[Remote]\r\n") << c.name;
    EXPECT_EQ(platform::KindOf(platform::PlantedAsideName(copy, 1)), c.kind) << c.name;
    EXPECT_EQ(RunLogMessages().back(), MovedAside(copy, c.why)) << c.name;
    ExpectOutsideUntouched(c.name);
  }
}

// A plant that cannot be moved is said so, and the file is not opened through it.
TEST_F(PlantedNamesTest, APlantThatCannotBeMovedIsSaidSoAndNotOpened) {
  EXPECT_EQ(engine::PlantedEntry("C:\\VEXABASE\\VexaUpdate.lock", platform::kRefusedLink, "", "Access is denied"),
            "\"C:\\VEXABASE\\VexaUpdate.lock\" could not be moved aside (Access is denied): " +
                std::string(platform::kRefusedLink));
  EXPECT_TRUE(engine::IsPlantRefusal(platform::kRefusedLink));
  EXPECT_TRUE(engine::IsPlantRefusal(platform::kRefusedNotRegular));
  EXPECT_TRUE(engine::IsPlantRefusal(platform::kRefusedSecondName));
  EXPECT_FALSE(engine::IsPlantRefusal("Permission denied"));
  EXPECT_FALSE(engine::IsPlantRefusal(""));
}

}  // namespace

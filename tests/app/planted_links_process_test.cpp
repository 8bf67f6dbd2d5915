// The program as a process against work folders and journal files planted by a hostile local
// user: links to an outside folder, a file in a folder's place, a FIFO, a link to an endless
// device. The run refuses before its first step (no service command), says why on stderr and in
// the run log, exits with 2, and nothing outside the program folder is read, written or deleted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/work_folders.h"
#include "platform/own_files.h"
#include "tests/fixtures/installed_updater.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"

namespace {

using testing_support::InstalledUpdater;
using testing_support::ReadFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;

enum class Plant { kLinkToOutside, kFile, kFifo, kDevice };

struct PlantedCase {
  const char* path;  // below the program folder
  Plant plant;
  const char* why;
};

class PlantedLinksProcessTest : public ::testing::Test {
 protected:
  PlantedLinksProcessTest() {
    WriteFile(outside_ + "keep.txt", "outside bytes");
    WriteFile(outside_ + "guardados/000001", "outside kept");
    WriteFile(outside_ + "deslocados/000001.old", "outside aside");
    WriteFile(outside_ + "sub/deep.txt", "deep outside bytes");
  }
  void PlantAt(const PlantedCase& c) {
    const std::string at = updater_.program_folder() + c.path;
    fs::create_directories(fs::path(at).parent_path());
    switch (c.plant) {
      case Plant::kLinkToOutside:
        fs::create_directory_symlink(outside_.substr(0, outside_.size() - 1), at);
        break;
      case Plant::kFile:
        WriteFile(at, "not a folder");
        break;
      case Plant::kFifo:
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        break;
      case Plant::kDevice:
        fs::create_symlink("/dev/zero", at);
        break;
    }
  }
  void ExpectOutsideUntouched(const std::string& when) const {
    EXPECT_EQ(ReadFile(outside_ + "keep.txt"), "outside bytes") << when;
    EXPECT_EQ(ReadFile(outside_ + "guardados/000001"), "outside kept") << when;
    EXPECT_EQ(ReadFile(outside_ + "deslocados/000001.old"), "outside aside") << when;
    EXPECT_EQ(ReadFile(outside_ + "sub/deep.txt"), "deep outside bytes") << when;
    struct stat st {};
    ASSERT_EQ(::stat(outside_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << when << ": its mode was not changed";
  }

  InstalledUpdater updater_{{"VexaUpdatesvc.exe"}};
  const std::string outside_ = updater_.root() + "outside/";
};

TEST_F(PlantedLinksProcessTest, AWorkFolderOrJournalThatIsNotTheUpdatersOwnIsRefusedBeforeAnyStep) {
  fs::create_directories(outside_);
  fs::permissions(outside_, fs::perms(0755));
  const std::vector<PlantedCase> cases = {
      {"_UPDJRN/deslocados", Plant::kLinkToOutside, platform::kRefusedLink},
      {"_UPDJRN/guardados", Plant::kLinkToOutside, platform::kRefusedLink},
      {"_UPDJRN", Plant::kLinkToOutside, platform::kRefusedLink},
      {"_UPDTMP", Plant::kLinkToOutside, platform::kRefusedLink},
      {"_UPDNEW", Plant::kLinkToOutside, platform::kRefusedLink},
      {"_UPDBKP", Plant::kLinkToOutside, platform::kRefusedLink},
      {"_UPDQUEUE", Plant::kLinkToOutside, platform::kRefusedLink},
      {"_UPDTMP", Plant::kFile, platform::kRefusedNotFolder},
      {"_UPDJRN/diario.txt", Plant::kFifo, platform::kRefusedNotRegular},
      {"_UPDJRN/diario.txt", Plant::kDevice, platform::kRefusedLink},
  };
  // Each case with one of the three ways a run starts, in turn: all three check before their first step.
  const std::vector<std::vector<std::string>> starts = {{"--run", "quick"}, {"--run", "full"}, {"--rollback"}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const PlantedCase& c = cases[i];
    const std::vector<std::string>& args = starts[i % starts.size()];
    {
      const std::string when = std::string(c.path) + " with " + args.back();
      for (const char* work : engine::kWorkFolders) fs::remove_all(updater_.program_folder() + work);
      fs::remove(updater_.program_folder() + testing_support::TodaysRunLogName());
      fs::remove(updater_.launch_record());
      PlantAt(c);
      const auto result = updater_.Run(args);
      EXPECT_EQ(result.exit_code, 2) << when << ": " << result.err;
      EXPECT_EQ(result.out, "") << when;
      EXPECT_EQ(result.err, std::string("VexaUpdate: ") + engine::kWorkFolderRefused + "\n") << when;
      const bool folder = c.plant == Plant::kLinkToOutside || c.plant == Plant::kFile;
      const std::string named = updater_.program_folder() + c.path + (folder ? "/" : "");
      EXPECT_NE(testing_support::TodaysRunLog(updater_.program_folder())
                    .find(std::string(">>") + engine::kWorkFolderHeading + "\r\nRefused \"" + named + "\": " + c.why +
                          "\r\n"),
                std::string::npos)
          << when << ": " << testing_support::TodaysRunLog(updater_.program_folder());
      EXPECT_FALSE(fs::exists(updater_.launch_record())) << when << ": no service command was started";
      ExpectOutsideUntouched(when);
    }
  }
}

// The lock file as a link to a file that does not exist: the run makes no file there.
TEST_F(PlantedLinksProcessTest, TheLockFileAsALinkMakesNoFileWhereItLeads) {
  fs::create_symlink(updater_.root() + "made-by-the-lock", updater_.program_folder() + "VexaUpdate.lock");
  updater_.Run({"--run", "quick"});
  EXPECT_FALSE(fs::exists(updater_.root() + "made-by-the-lock"));
}

// A run that finds its work folders open to others closes them to the updater's own account.
TEST_F(PlantedLinksProcessTest, WorkFoldersFoundOpenToOthersAreClosedAgain) {
  for (const char* work : engine::kWorkFolders) {
    fs::create_directories(updater_.program_folder() + work);
    fs::permissions(updater_.program_folder() + work, fs::perms(0777));
  }
  const auto result = updater_.Run({"--run", "quick"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  for (const char* work : engine::kWorkFolders) {
    struct stat st {};
    ASSERT_EQ(::stat((updater_.program_folder() + work).c_str(), &st), 0) << work;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << work;
  }
}

}  // namespace

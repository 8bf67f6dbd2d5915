// The program as a process against what a hostile local user plants at the names of the
// updater's own files in the program folder: the day's run log, the lock file and the recorded
// version in _UPDNEW, each as a link to a file outside, a link to nothing, a second name of a file
// outside, a FIFO or a folder. Nothing outside is written or given other rights, no run waits on a
// FIFO, and no plant stops the runs: it is moved aside, the run log says so, and the updater's own
// file is made in its place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/planted_names.h"
#include "engine/work_names.h"
#include "platform/own_files.h"
#include "tests/fixtures/installed_updater.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"

namespace {

using testing_support::InstalledUpdater;
using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;

enum class Plant { kLinkToOutside, kLinkToNothing, kSecondName, kFifo, kFolder };

struct PlantCase {
  const char* name;
  Plant plant;
  platform::PathKind kind;  // what the plant is, seen without following it
  const char* why;
};

const PlantCase kLinkToOutside{"a link to a file outside", Plant::kLinkToOutside, platform::PathKind::kLink,
                               platform::kRefusedLink};
const PlantCase kLinkToNothing{"a link to nothing", Plant::kLinkToNothing, platform::PathKind::kLink,
                               platform::kRefusedLink};
const PlantCase kSecondName{"a second name of a file outside", Plant::kSecondName, platform::PathKind::kRegular,
                            platform::kRefusedSecondName};
const PlantCase kFifo{"a FIFO", Plant::kFifo, platform::PathKind::kOther, platform::kRefusedNotRegular};
const PlantCase kFolder{"a folder", Plant::kFolder, platform::PathKind::kFolder, platform::kRefusedNotRegular};

// A file outside the program folder, another account's where the test may make it so, and what
// it was before the run.
class OutsideFile {
 public:
  explicit OutsideFile(std::string path) : path_(std::move(path)) {
    WriteFile(path_, "outside bytes\r\n");
    ::chmod(path_.c_str(), 0644);
    if (::geteuid() == 0 && ::chown(path_.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "cannot give it away";
    ::stat(path_.c_str(), &before_);
  }
  const std::string& path() const { return path_; }
  void ExpectUntouched(const std::string& when) const {
    EXPECT_EQ(ReadFile(path_), "outside bytes\r\n") << when;
    struct stat now {};
    ASSERT_EQ(::stat(path_.c_str(), &now), 0) << when;
    EXPECT_EQ(now.st_mode & 07777, before_.st_mode & 07777) << when << ": its mode";
    EXPECT_EQ(now.st_uid, before_.st_uid) << when << ": its owner";
    EXPECT_EQ(now.st_gid, before_.st_gid) << when << ": its group";
  }

 private:
  std::string path_;
  struct stat before_ {};
};

void PlantAt(const PlantCase& c, const std::string& at, const OutsideFile& outside, const std::string& nowhere) {
  switch (c.plant) {
    case Plant::kLinkToOutside:
      fs::create_symlink(outside.path(), at);
      break;
    case Plant::kLinkToNothing:
      fs::create_symlink(nowhere, at);
      break;
    case Plant::kSecondName:
      fs::create_hard_link(outside.path(), at);
      break;
    case Plant::kFifo:
      ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
      break;
    case Plant::kFolder:
      fs::create_directory(at);
      break;
  }
}

// The run-log entry that says the plant at `path` was moved aside.
std::string MovedAsideEntry(const std::string& path, const char* why) {
  return std::string(">>") + engine::kPlantedHeading + "\r\n" +
         engine::PlantedEntry(path, why, platform::PlantedAsideName(path, 1), "") + "\r\n";
}

class PlantedOwnFilesProcessTest : public ::testing::Test {
 protected:
  // Bounded by a generous timeout only as a safety net: a run that waits for ever fails the test
  // (killed, 128 + 9) instead of hanging it.
  ProgramResult Run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/timeout", "-s", "KILL", "120", updater_.updater()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::RunProgram(argv, updater_.working_folder(), updater_.RunEnvironment());
  }
  std::string RunLog() const { return testing_support::TodaysRunLog(updater_.program_folder()); }

  InstalledUpdater updater_{{"VexaUpdatesvc.exe"}};
  const OutsideFile outside_{updater_.root() + "outside.txt"};
  const std::string nowhere_ = updater_.root() + "made-through-a-link";
};

// A full run without settings stops at the download, after "NET STOP", and writes its failure to
// the run log: to the updater's own log, whatever stood at its name.
TEST_F(PlantedOwnFilesProcessTest, TheRunLogIsTheUpdatersOwnWhateverWasPlantedAtItsName) {
  for (const PlantCase& c : {kLinkToOutside, kLinkToNothing, kSecondName, kFifo}) {
    const std::string log = updater_.program_folder() + testing_support::TodaysRunLogName();
    const std::string aside = platform::PlantedAsideName(log, 1);
    fs::remove(log);
    fs::remove(aside);
    PlantAt(c, log, outside_, nowhere_);
    const ProgramResult result = Run({"--run", "full"});
    EXPECT_EQ(result.exit_code, 2) << c.name << " (137: it waited until it was killed): " << result.err;
    // Read only once it is a regular file: reading a FIFO would wait for ever.
    ASSERT_EQ(platform::KindOf(log), platform::PathKind::kRegular) << c.name;
    EXPECT_NE(RunLog().find(MovedAsideEntry(log, c.why)), std::string::npos) << c.name << ": " << RunLog();
    EXPECT_NE(RunLog().find(">>Falha(02) DownloadVEXA05\r\n"), std::string::npos) << c.name << ": " << RunLog();
    EXPECT_EQ(platform::KindOf(aside), c.kind) << c.name << ": kept for an administrator to see";
    outside_.ExpectUntouched(c.name);
    EXPECT_FALSE(fs::exists(nowhere_)) << c.name;
  }
}

// A plant at the lock file's name would stop every run for good: the run moves it aside, locks
// its own file and goes on. The file outside keeps its owner and mode.
TEST_F(PlantedOwnFilesProcessTest, APlantAtTheLocksNameIsMovedAsideAndTheRunGoesOn) {
  const std::string lock = updater_.program_folder() + engine::kLockFileName;
  const std::string aside = platform::PlantedAsideName(lock, 1);
  for (const PlantCase& c : {kSecondName, kFifo, kFolder, kLinkToOutside, kLinkToNothing}) {
    fs::remove(lock);
    fs::remove(aside);
    fs::remove(updater_.program_folder() + testing_support::TodaysRunLogName());
    PlantAt(c, lock, outside_, nowhere_);
    const ProgramResult result = Run({"--run", "quick"});
    EXPECT_EQ(result.exit_code, 0) << c.name << ": " << result.err;
    EXPECT_EQ(platform::KindOf(lock), platform::PathKind::kRegular) << c.name;
    EXPECT_EQ(platform::KindOf(aside), c.kind) << c.name;
    EXPECT_NE(RunLog().find(MovedAsideEntry(lock, c.why)), std::string::npos) << c.name << ": " << RunLog();
    EXPECT_FALSE(ReadFile(updater_.launch_record()).empty()) << c.name << ": the service commands ran";
    outside_.ExpectUntouched(c.name);
    EXPECT_FALSE(fs::exists(nowhere_)) << c.name;
    fs::remove_all(aside);
  }
}

}  // namespace

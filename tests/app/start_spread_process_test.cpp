// "--run full --spread MINUTES" by the program as a process: the announced wait, the folder held
// during it, and an end during it that leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/sample_update.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;

const std::regex kAnnouncement(
    "Aguardando ([0-9]+ s|[0-9]+ min [0-9]{2} s|[0-9]+ h [0-9]{2} min [0-9]{2} s) antes de "
    "começar \\(início às [0-2][0-9]:[0-5][0-9]:[0-5][0-9]( de [0-9]{2}/[0-9]{2}/[0-9]{4})?\\)");

class StartSpreadProcessTest : public ::testing::Test {
 protected:
  testing_support::SampleUpdate sample_;
  testing_support::TempFolder scratch_;
};

TEST_F(StartSpreadProcessTest, AShortSpreadAnnouncesItsWaitAndTheRunThenGoesOnAsEver) {
  const auto result = sample_.Run({"--run", "full", "--spread", "0.02"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::size_t line_end = result.out.find('\n');
  ASSERT_NE(line_end, std::string::npos) << result.out;
  const std::string announcement = result.out.substr(0, line_end);
  EXPECT_TRUE(std::regex_match(announcement, kAnnouncement)) << announcement;
  // At most 1.2 s: 0 or 1 s, rounded.
  EXPECT_TRUE(announcement.starts_with("Aguardando 0 s ") || announcement.starts_with("Aguardando 1 s "))
      << announcement;
  EXPECT_EQ(result.out.substr(line_end + 1), testing_support::kSampleUpdateStages);
  auto installed = sample_.Installation();
  EXPECT_EQ(installed, sample_.Updated());
}

// An updater started by the test that waits out a spread of a day, its output in files.
class SpreadingUpdater {
 public:
  SpreadingUpdater(const testing_support::SampleUpdate& sample, const std::string& folder) : out_(folder + "out.txt") {
    testing_support::ArgumentArray envp(testing_support::ChildEnvironment(sample.RunEnvironment()));
    testing_support::ArgumentArray argv({sample.updater(), "--run", "full", "--spread", "1440"});
    posix_spawn_file_actions_t files;
    ::posix_spawn_file_actions_init(&files);
    ::posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addchdir_np(&files, sample.working_folder().c_str());
    if (::posix_spawn(&pid_, sample.updater().c_str(), &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&files);
  }
  ~SpreadingUpdater() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  SpreadingUpdater(const SpreadingUpdater&) = delete;
  SpreadingUpdater& operator=(const SpreadingUpdater&) = delete;

  // Its announcement, once written (within ten seconds), without the line end; empty if none came.
  std::string Announcement() const {
    for (int turn = 0; turn < 1000; ++turn) {
      const std::string out = fs::exists(out_) ? ReadFile(out_) : std::string();
      if (out.find('\n') != std::string::npos) return out.substr(0, out.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
  bool StillRunning() const { return pid_ > 0 && !ended_ && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Sends the signal and gives how the program ended: its wait status.
  int EndWith(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    return status;
  }
  std::string Output() const { return ReadFile(out_); }

 private:
  std::string out_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

TEST_F(StartSpreadProcessTest, ASecondUpdaterDuringTheWaitGets75AndAnEndDuringItLeavesNothingBehind) {
  std::optional<SpreadingUpdater> first;
  // A day's spread draws under a minute once in 1440 times: then the wait could end before the
  // second updater comes, and it is drawn again.
  for (int draw = 0; draw < 3; ++draw) {
    first.reset();
    fs::remove(scratch_.path() + "out.txt");
    first.emplace(sample_, scratch_.path());
    const std::string announcement = first->Announcement();
    ASSERT_TRUE(std::regex_match(announcement, kAnnouncement)) << announcement;
    if (announcement.find(" min ") != std::string::npos) break;
  }
  ASSERT_TRUE(first->StillRunning());

  const auto second = sample_.Run({"--run", "full"});
  EXPECT_EQ(second.exit_code, 75) << second.err;
  EXPECT_EQ(second.err, "VexaUpdate: another update is running in this folder\n");
  EXPECT_TRUE(first->StillRunning()) << "the refusal did not end the wait";

  const int status = first->EndWith(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  const std::string output = first->Output();
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << "only the announcement: " << output;
  EXPECT_FALSE(fs::exists(sample_.launch_record())) << "not even the service was stopped";
  auto installed = sample_.Installation();
  installed.erase(testing_support::TodaysRunLogName());  // the second updater's refusal
  EXPECT_EQ(installed, sample_.Original());
  for (const char* work : {"_UPDNEW", "_UPDTMP", "_UPDBKP"}) {
    EXPECT_TRUE(!fs::exists(sample_.program_folder() + work) || fs::is_empty(sample_.program_folder() + work)) << work;
  }

  // The folder was given back with the program's end.
  const auto next = sample_.Run({"--run", "full", "--spread", "0"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
}

}  // namespace

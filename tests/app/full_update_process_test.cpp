// A full update by the program as a process: a sample installation, a package published on a
// loopback server, recording stand-ins for the commands and the product's programs, and a running
// copy of the product that the update has to end.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/sample_update.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::Launch;
using testing_support::ReadFile;
using testing_support::TempFolder;

// A program started by the test that keeps running until something ends it; killed and reaped at
// the end whatever happened.
class RunningProgram {
 public:
  RunningProgram(const std::string& path, const std::string& argument) {
    std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~RunningProgram() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return pid_ > 0; }

  // True once the program has ended, within a few seconds.
  bool Ended() {
    for (int turn = 0; turn < 500 && !ended_; ++turn) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return ended_;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

const char* const kStages = testing_support::kSampleUpdateStages;

class FullUpdateProcessTest : public ::testing::Test {
 protected:
  testing_support::ProgramResult RunUpdate(std::map<std::string, std::string> env = {}) {
    env["PATH"] = sample_.commands_folder() + ":" + std::getenv("PATH");
    env["VEXA_LAUNCH_RECORD"] = sample_.launch_record();
    return testing_support::RunProgram({sample_.updater(), "--run", "full"}, elsewhere_.path(), env);
  }

  testing_support::SampleUpdate sample_;
  TempFolder elsewhere_;
};

TEST_F(FullUpdateProcessTest, UpdatesTheInstallationKeepsABackupAndLaunchesInOrder) {
  const std::string app = sample_.program_folder();
  RunningProgram product(app + "Vexa.exe", "600");
  ASSERT_TRUE(product.started());

  const auto result = RunUpdate();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, kStages);
  EXPECT_TRUE(product.Ended()) << "the running product is ended before its file is replaced";

  EXPECT_EQ(sample_.Installation(), sample_.Updated());
  EXPECT_EQ(sample_.Backup(), sample_.BackedUp());
  EXPECT_EQ(ReadFile(app + "_UPDNEW/versao.txt"), "247\r\n");

  const std::string cwd = elsewhere_.path().substr(0, elsewhere_.path().size() - 1);
  const std::string folder = app.substr(0, app.size() - 1);
  std::vector<Launch> expected = {
      {"NET", cwd, {"STOP", "svcVexaUpdate"}},
      // The package's files in the catalogue's order; none for the updater's own file.
      {"TASKKILL", cwd, {"/F", "/IM", "SALVA.exe", "/T"}},
      {"TASKKILL", cwd, {"/F", "/IM", "Vexa.exe", "/T"}},
      {"NET", cwd, {"STOP", "svcVexaUpdate"}},
      {"TASKKILL", cwd, {"/F", "/IM", "VexaUpdatesvc.exe", "/T"}},
      {"TASKKILL", cwd, {"/F", "/IM", "VexaUpdatesvc.exe", "/T"}},
      {"TASKKILL", cwd, {"/F", "/IM", "SALVA.exe", "/T"}},
      {"TASKKILL", cwd, {"/F", "/IM", "fiscal.dll", "/T"}},
      {"TASKKILL", cwd, {"/F", "/IM", "relatorio.dll", "/T"}},
      {"Vexa.exe", folder, {"/UPDATE"}},
  };
  for (const Launch& launch : testing_support::ServiceSequenceLaunches(cwd, folder)) expected.push_back(launch);
  EXPECT_EQ(testing_support::WaitForLaunches(sample_.launch_record(), expected.size()), expected);
  EXPECT_EQ(sample_.ReportsReceived(), 0);
  for (const auto& entry : std::filesystem::directory_iterator(app)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("_update")) << "run log written: " << entry.path();
  }
}

TEST_F(FullUpdateProcessTest, AnUpdaterKilledWhileReplacingFilesCompletesTheInstallationWhenStartedAgain) {
  // Killed as the service program's turn comes: the files before it are in place, the rest not.
  const auto killed = RunUpdate({{"VEXA_LAUNCH_KILL_PARENT_ON", "VexaUpdatesvc.exe"}});
  EXPECT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
  auto halfway = sample_.Original();
  halfway["SALVA.exe"] = "salva 2.4.7 at the top";
  halfway["Vexa.exe"] = "<stand-in>";
  halfway["VexaUpdate.bat"] = sample_.BatchFile();
  EXPECT_EQ(sample_.Installation(), halfway) << "nothing half-written, nothing missing";

  std::filesystem::remove(sample_.launch_record());
  const auto again = RunUpdate();
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, kStages);
  // The killed run's replacement was first rolled back, which the run log tells.
  auto installed = sample_.Installation();
  const auto log = std::find_if(installed.begin(), installed.end(),
                                [](const auto& file) { return file.first.starts_with("_update"); });
  ASSERT_NE(log, installed.end());
  EXPECT_NE(log->second.find(">>Falha(19) RecuperaAtualizacao\r\n"), std::string::npos) << log->second;
  installed.erase(log);
  EXPECT_EQ(installed, sample_.Updated());
  const auto launches = testing_support::WaitForLaunches(sample_.launch_record(), 18);
  ASSERT_EQ(launches.size(), 18u);
  EXPECT_EQ(launches.back(), (Launch{"SALVA.exe", sample_.program_folder() + "Salva_Center", {}}));
  EXPECT_EQ(sample_.ReportsReceived(), 0);
}

}  // namespace

// Whole updates by the program as a process on an unlucky machine: a second updater on the same
// folder, an updater killed while it holds the folder, a service command that hangs, copies left
// half-written by a killed run, a post-update script that fails, and a package that carries a
// helper named like the updater.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/dtm_update.h"
#include "engine/planted_names.h"
#include "engine/run_lock.h"
#include "platform/files.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/immutable_file.h"
#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/sample_update.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;

const char* const kStages = testing_support::kSampleUpdateStages;

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(entry.path().string() + "/stat");
    // "PID (NAME) STATE PPID ...": the name may hold blanks and brackets, so read after its last ")".
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
      children.push_back(static_cast<pid_t>(std::stoi(pid)));
    }
  }
  return children;
}

class UnluckyRunTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> Environment(std::map<std::string, std::string> env = {}) {
    return sample_.RunEnvironment(std::move(env));
  }
  testing_support::ProgramResult RunUpdate(const std::map<std::string, std::string>& env = {}) {
    return sample_.Run({"--run", "full"}, env);
  }
  std::string RunLog() const { return testing_support::TodaysRunLog(sample_.program_folder()); }

  testing_support::SampleUpdate sample_;
};

TEST_F(UnluckyRunTest, ASecondUpdaterOnTheSameFolderDoesNothingAndSaysSo) {
  const engine::RunLock first(sample_.program_folder());
  ASSERT_FALSE(first.HeldByAnother());

  const auto second = RunUpdate();
  EXPECT_EQ(second.exit_code, 75);
  EXPECT_EQ(second.err, "VexaUpdate: another update is running in this folder\n");
  EXPECT_EQ(second.out, "");
  EXPECT_FALSE(fs::exists(sample_.launch_record())) << "not even the service is stopped";
  EXPECT_FALSE(fs::exists(sample_.program_folder() + "_UPDNEW/Atualiza_Vexa.7z"));
  auto installed = sample_.Installation();
  installed.erase(testing_support::TodaysRunLogName());
  EXPECT_EQ(installed, sample_.Original());
  EXPECT_EQ(sample_.ReportsReceived(), 0);
  // A scheduled run that ends so would otherwise leave no trace at all: one entry says it.
  const std::string log = RunLog();
  EXPECT_NE(log.find(">>Falha(22) TravaPasta\r\nanother update is running in this folder\r\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find(">>", log.find(">>") + 2), std::string::npos) << "one entry only: " << log;
}

// A lock that cannot be taken for another reason than another updater holding it would let two
// updaters run together: the run is refused as a failure, with nothing done. What is planted at
// the lock's name is moved aside and the run goes on (planted_own_files_process_test.cpp): here
// the plant cannot be moved, in a program folder that nobody may change, root included.
struct UntakeableLock {
  const char* name;
  const char* run;  // the argument after the program
  void (*plant)(const std::string& lock_path);
};

// CTest names a case by how GoogleTest prints it: by its name, not its bytes.
void PrintTo(const UntakeableLock& c, std::ostream* os) { *os << c.name; }

const UntakeableLock kUntakeableLocks[] = {
    {"AFolderFullRun", "--run full", [](const std::string& p) { fs::create_directory(p); }},
    {"AFolderQuickRun", "--run quick", [](const std::string& p) { fs::create_directory(p); }},
    {"AFolderRollback", "--rollback", [](const std::string& p) { fs::create_directory(p); }},
    {"AFifoFullRun", "--run full", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
};

class UntakeableLockTest : public UnluckyRunTest, public ::testing::WithParamInterface<UntakeableLock> {};

TEST_P(UntakeableLockTest, EndsTheRunWithExitTwoNothingDoneAndSaysWhy) {
  const std::string lock_path = sample_.program_folder() + "VexaUpdate.lock";
  GetParam().plant(lock_path);
  testing_support::WriteFile(sample_.program_folder() + testing_support::TodaysRunLogName(), "");
  const testing_support::ImmutableFile unchangeable(sample_.program_folder());
  if (!unchangeable.set()) GTEST_SKIP() << "this file system cannot make a folder immutable (chattr +i failed)";
  const std::string run = GetParam().run;
  std::vector<std::string> args{run.substr(0, run.find(' '))};
  if (run.find(' ') != std::string::npos) args.push_back(run.substr(run.find(' ') + 1));

  const auto result = sample_.Run(args);
  EXPECT_EQ(result.exit_code, 2) << result.err;
  EXPECT_EQ(result.out, "");
  const std::string refusal = "the lock file \"" + lock_path + "\" cannot be locked (";
  EXPECT_TRUE(result.err.starts_with("VexaUpdate: " + refusal)) << result.err;
  EXPECT_TRUE(result.err.ends_with("), so this run cannot hold the folder against another updater: nothing was done\n"))
      << result.err;
  EXPECT_FALSE(fs::exists(sample_.launch_record())) << "not even the service is stopped";
  auto installed = sample_.Installation();
  installed.erase(testing_support::TodaysRunLogName());
  EXPECT_EQ(installed, sample_.Original());
  EXPECT_EQ(sample_.ReportsReceived(), 0);
  EXPECT_NE(RunLog().find(">>Falha(22) TravaPasta\r\n" + refusal), std::string::npos) << RunLog();
  EXPECT_NE(RunLog().find(std::string(">>") + engine::kPlantedHeading + "\r\n\"" + lock_path +
                          "\" could not be moved aside ("),
            std::string::npos)
      << RunLog();
}

INSTANTIATE_TEST_SUITE_P(Planted, UntakeableLockTest, ::testing::ValuesIn(kUntakeableLocks),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(UnluckyRunTest, AnUpdaterKilledWhileItHoldsTheFolderGivesItBackWithItsEnd) {
  // The first updater hangs in its first command, "NET STOP", holding the folder.
  testing_support::ArgumentArray envp(
      testing_support::ChildEnvironment(Environment({{"VEXA_LAUNCH_SLEEP_MS", "20000"}})));
  testing_support::ArgumentArray argv({sample_.updater(), "--run", "full"});
  // Its output goes nowhere: the hanging command it started inherits it, and would keep the test's
  // own output open (and the test running) for as long as it sleeps.
  posix_spawn_file_actions_t quiet;
  ::posix_spawn_file_actions_init(&quiet);
  ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t first = -1;
  const int spawned = ::posix_spawn(&first, sample_.updater().c_str(), &quiet, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(spawned, 0);
  ASSERT_EQ(testing_support::WaitForLaunches(sample_.launch_record(), 1).size(), 1u);

  const auto second = RunUpdate();
  EXPECT_EQ(second.exit_code, 75) << second.err;

  const std::vector<pid_t> hanging = ChildrenOf(first);
  ::kill(first, SIGKILL);
  for (const pid_t child : hanging) ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFSIGNALED(status));

  fs::remove(sample_.launch_record());
  const auto third = RunUpdate();
  EXPECT_EQ(third.exit_code, 0) << third.err;
  EXPECT_EQ(third.out, kStages);
  // The refused second run's entry is the run log's only one.
  EXPECT_EQ(RunLog().substr(RunLog().find(">>")),
            ">>Falha(22) TravaPasta\r\nanother update is running in this folder\r\n");
  auto installed = sample_.Installation();
  installed.erase(testing_support::TodaysRunLogName());
  EXPECT_EQ(installed, sample_.Updated());
}

TEST_F(UnluckyRunTest, AServiceCommandThatHangsIsEndedAtItsLimitAndTheUpdateCompletes) {
  const std::string settings = sample_.program_folder() + "VexaUpdate.ini";
  WriteFile(settings, ReadFile(settings) + "[Waits]\nNetSeconds=0.3\n");
  fs::remove(sample_.commands_folder() + "NET");
  testing_support::CopyExecutable(VEXA_HANG_WITH_CHILD, sample_.commands_folder() + "NET");

  const auto result = RunUpdate();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, kStages);
  auto installed = sample_.Installation();
  auto updated = sample_.Updated();
  installed.erase("VexaUpdate.ini");
  updated.erase("VexaUpdate.ini");
  installed.erase(testing_support::TodaysRunLogName());
  EXPECT_EQ(installed, updated);
  // Stopped before the run, before the service program is replaced, and in the service sequence;
  // the start at its end as well.
  const std::string log = RunLog();
  std::size_t ended = 0;
  for (const char* command : {"STOP svcVexaUpdate", "START svcVexaUpdate"}) {
    const std::string line =
        std::string("Falha(12) RunAsAdminAndWaitForCompletion\r\n\"NET\" \"") + command + "\" did not end within 0.3 s";
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++ended;
  }
  EXPECT_EQ(ended, 4u) << log;
}

TEST_F(UnluckyRunTest, CopiesLeftHalfWrittenByAKilledRunAreRemovedAtTheNextStart) {
  const std::string app = sample_.program_folder();
  for (const char* left : {"~vexaupdAb12Z9.tmp", "modulos/~vexaupd3Kq9Zt.tmp", "_UPDBKP/dados/~vexaupd000001.tmp"}) {
    WriteFile(app + left, "half a copy");
  }
  WriteFile(app + "dados/VEXA.FDB.a1B2c3", "not ours");

  const auto result = RunUpdate();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  auto updated = sample_.Updated();
  updated["dados/VEXA.FDB.a1B2c3"] = "not ours";
  EXPECT_EQ(sample_.Installation(), updated);
  EXPECT_FALSE(fs::exists(app + "_UPDBKP/dados/~vexaupd000001.tmp"));
}

TEST_F(UnluckyRunTest, AScriptThatLeftItsErrorLogEndsTheRunWithExitCodeThree) {
  WriteFile(sample_.program_folder() + "_scriperro.log", "script failed");
  const auto result = RunUpdate();
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.out, kStages) << "the texts of the run are unchanged";
  EXPECT_EQ(result.err,
            "VexaUpdate: the run reached its end, but these steps failed: post-update script (see the run log)\n");
  EXPECT_EQ(sample_.Installation().count("VexaUpdatesvc.exe"), 1u);
  EXPECT_EQ(sample_.ReportsReceived(), 2) << "the error log is reported as before";
}

// The package carries a helper under this very program's name in a sub-folder: it is installed,
// and nothing ends the program that installs it (which, ended, would take this test with it).
class OwnNameTest : public testing_support::EngineFixture {
 protected:
  OwnNameTest() {
    for (const char* command : {"NET", "TASKKILL"}) testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, bin_ + command);
  }

  const std::string bin_ = root_.path() + "bin/";
  const std::string record_ = root_.path() + "launches.txt";
  testing_support::ScopedVariable path_{"PATH", bin_ + ":" + std::getenv("PATH")};
  testing_support::ScopedVariable launches_{"VEXA_LAUNCH_RECORD", record_};
};

TEST_F(OwnNameTest, AFileNamedLikeTheRunningUpdaterIsInstalledWithoutEndingIt) {
  const std::string own_name = fs::path(platform::RunningProgramPath()).filename().string();
  engine_.services().program_path = platform::RunningProgramPath();
  WriteFile(engine_.sPastaTemp + "Atualiza_Vexa/tools/" + own_name, "helper 2.4.7");
  WriteFile(engine_.sPastaTemp + "Atualiza_Vexa/dados.dat", "data 2.4.7");

  EXPECT_TRUE(engine_.Atualizar());
  EXPECT_EQ(ReadFile(app_ + "tools/" + own_name), "helper 2.4.7");
  EXPECT_EQ(ReadFile(app_ + "dados.dat"), "data 2.4.7");
  EXPECT_TRUE(testing_support::ReadLaunches(record_).empty()) << "no process bears \"dados.dat\": no TASKKILL";
}

}  // namespace

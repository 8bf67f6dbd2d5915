// Waited launches that never end: the service commands are ended at their limits with the helpers
// they started, and the run log names them; the product's post-update script is only no longer
// waited for. The hanging commands are real programs on PATH or in the program folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ScopedVariable;

bool Alive(pid_t pid) {
  // A process that has ended but is not yet reaped counts as ended.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_text, name, state;
  return stat >> pid_text >> name >> state && state != "Z";
}

bool Gone(pid_t pid) {
  for (int turn = 0; turn < 500; ++turn) {
    if (!Alive(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class BoundedLaunchTest : public testing_support::EngineFixture {
 protected:
  BoundedLaunchTest() : EngineFixture(Limits()) {
    for (const std::string& program : {bin_ + "NET", bin_ + "TASKKILL", app_ + "VexaUpdatesvc.exe"}) {
      testing_support::CopyExecutable(VEXA_HANG_WITH_CHILD, program);
    }
  }
  ~BoundedLaunchTest() override {
    // Whatever was left running goes, with its group.
    if (const pid_t helper = Helper(0ms); helper > 0) ::kill(-::getpgid(helper), SIGKILL);
  }

  static config::Settings Limits() {
    config::Settings s;
    // Longer than the hanging program takes to start its helper.
    s.waits.net = 1000ms;
    s.waits.taskkill = 1100ms;
    s.waits.service = 1200ms;
    s.waits.script = 1300ms;
    return s;
  }

  // The helper the hanging program started, once it has said so.
  pid_t Helper(std::chrono::milliseconds patience = 5s) {
    const auto until = std::chrono::steady_clock::now() + patience;
    do {
      std::ifstream in(pid_file_);
      long long pid = 0;
      if (in >> pid && pid > 0) return static_cast<pid_t>(pid);
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < until);
    return -1;
  }

  std::string RunLog() const { return testing_support::TodaysRunLog(app_); }

  std::string bin_ = root_.path() + "bin/";
  std::string pid_file_ = root_.path() + "helper.pid";
  ScopedVariable path_{"PATH", bin_ + ":" + std::getenv("PATH")};
  ScopedVariable pid_record_{"VEXA_HANG_PID_FILE", pid_file_};
};

struct HangingCommand {
  const char* name;
  const char* program;  // "<app>" stands for the program folder
  const char* parameters;
  const char* limit;
};

// CTest names a case by how GoogleTest prints it: by its name, not its bytes.
void PrintTo(const HangingCommand& c, std::ostream* os) { *os << c.name; }

class HangingCommandTest : public BoundedLaunchTest, public ::testing::WithParamInterface<HangingCommand> {};

TEST_P(HangingCommandTest, IsEndedAtItsLimitWithItsHelperAndNamedInTheRunLog) {
  std::string program = GetParam().program;
  if (program.starts_with("<app>")) program = app_ + program.substr(5);
  EXPECT_TRUE(engine_.RunAsAdminAndWaitForCompletion(0, program, GetParam().parameters, "", 0, true));
  const pid_t helper = Helper();
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(Gone(helper));
  EXPECT_NE(
      RunLog().find(">>Falha(12) RunAsAdminAndWaitForCompletion\r\n\"" + program + "\" \"" + GetParam().parameters +
                    "\" did not end within " + GetParam().limit + "; it was ended with the programs it started\r\n"),
      std::string::npos)
      << RunLog();
}

INSTANTIATE_TEST_SUITE_P(Commands, HangingCommandTest,
                         ::testing::Values(HangingCommand{"NetStop", "NET", "STOP svcVexaUpdate", "1 s"},
                                           HangingCommand{"Taskkill", "TASKKILL", "/F /IM Vexa.exe /T", "1.1 s"},
                                           HangingCommand{"ServiceRegistration", "<app>VexaUpdatesvc.exe", "--install",
                                                          "1.2 s"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(BoundedLaunchTest, AScriptStillRunningAtItsLimitIsLeftRunningAndTheUpdateGoesOn) {
  testing_support::CopyExecutable(VEXA_HANG_WITH_CHILD, app_ + "Vexa.exe");
  EXPECT_TRUE(engine_.ExecutaScript()) << "it left no error log";
  const pid_t helper = Helper();
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(Alive(helper));
  const pid_t script = ::getpgid(helper);
  EXPECT_TRUE(Alive(script)) << "the script may be migrating a database";
  EXPECT_NE(RunLog().find(">>Falha(13) ExecutaScript\r\n\"" + app_ +
                          "Vexa.exe\" \"/UPDATE\" still runs after 1.3 s; "
                          "the update goes on without waiting for it and leaves it running\r\n"),
            std::string::npos)
      << RunLog();
}

TEST_F(BoundedLaunchTest, AScriptThatCannotStartIsAFailedStep) {
  EXPECT_FALSE(engine_.ExecutaScript());
  // The run ends pointing at the run log: the log says why the script never ran.
  EXPECT_TRUE(RunLog().find(">>Falha(13) ExecutaScript\r\n\"") != std::string::npos &&
              RunLog().find("Vexa.exe\" \"/UPDATE\" could not be started: ") != std::string::npos)
      << RunLog();
}

}  // namespace

// Bounded waits: a launched program that does not end in time is ended together with what it
// started, whether it was launched as a command or run with its output captured.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/captured_process.h"
#include "platform/process.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using testing_support::TempFolder;

// Looks the id up in a snapshot taken at the call, so the answer holds only for that moment and
// callers that wait must ask again.
bool Alive(long long pid) {
  for (const platform::ProcessEntry& entry : platform::ProcessSnapshot()) {
    if (entry.pid == pid) return true;
  }
  return false;
}

// True once no process has the id, within a few seconds.
bool Gone(long long pid) {
  // 500 turns with a 10 ms sleep give at least 5 s, plus the time the snapshots take.
  for (int turn = 0; turn < 500; ++turn) {
    if (!Alive(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class BoundedWaitTest : public ::testing::Test {
 protected:
  // The members' own initialisers run before this body, so program_ already names a path inside
  // dir_.
  BoundedWaitTest() { testing_support::CopyExecutable(VEXA_HANG_WITH_CHILD, program_); }

  // The helper's process id, once the hanging program has written it.
  long long Helper() {
    // The file is opened anew each turn, since it may not exist yet or may still be empty; either
    // way the read fails and the loop goes on.
    for (int turn = 0; turn < 500; ++turn) {
      std::ifstream in(pid_file_);
      long long pid = 0;
      if (in >> pid && pid > 0) return pid;
      std::this_thread::sleep_for(10ms);
    }
    // No real id is negative, so the callers' check for an id above 0 stops the test here instead
    // of asking after a process that never was.
    return -1;
  }

  // The order of these members matters: the paths are built from dir_, and pid_record_ takes
  // pid_file_. Destruction runs backwards, so the variable goes before the folder does.
  TempFolder dir_;
#ifdef _WIN32
  std::string program_ = dir_.path() + "hang.exe";
#else
  std::string program_ = dir_.path() + "hang";
#endif
  std::string pid_file_ = dir_.path() + "helper.pid";
  testing_support::ScopedVariable pid_record_{"VEXA_HANG_PID_FILE", pid_file_};
};

TEST_F(BoundedWaitTest, ALaunchThatHangsIsEndedAtTheLimitWithTheProgramItStarted) {
  platform::LaunchRequest request;
  request.program = program_;
  request.parameters = "STOP svcVexaUpdate";
  request.show_mode = platform::kShowHide;
  auto process = platform::LaunchElevated(request);
  ASSERT_NE(process, nullptr);
  // The id is read, and the helper seen alive below, before anything is ended; otherwise Gone()
  // would also hold for a helper that never ran.
  const long long helper = Helper();
  ASSERT_GT(helper, 0);

  int turns = 0;
  EXPECT_FALSE(platform::WaitForExitWithin(*process, 200ms, [&turns] { ++turns; }));
  EXPECT_GT(turns, 0) << "the caller gets its turns while it waits";
  EXPECT_TRUE(process->Running()) << "reaching the limit ends nothing by itself";
  EXPECT_TRUE(Alive(helper));

  process->EndWithChildren();
  EXPECT_TRUE(platform::WaitForExitWithin(*process, 30s, {}));
  EXPECT_TRUE(Gone(helper)) << "the helper the command started is ended with it";
}

TEST_F(BoundedWaitTest, ACapturedRunThatHangsIsEndedAtTheLimitWithTheProgramItStarted) {
  // The limit must leave the program time to start its helper and write the id. Helper() reads the
  // file only after the run is over, which works because the file outlives both processes.
  const platform::CapturedRun run = platform::RunCaptured(program_, "x package.7z", "", {}, 1500ms);
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.HowItEnded(), "no end within its time limit");
  const long long helper = Helper();
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(Gone(helper)) << "the helper, which held the outputs open too, is ended with it";
}

TEST_F(BoundedWaitTest, AProgramThatEndsWithinItsLimitIsWaitedForToItsEnd) {
  // The suffix is taken from program_, so the choice by platform is made in one place.
  const std::string quick = dir_.path() + "record_launch" + (program_.ends_with(".exe") ? ".exe" : "");
  testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, quick);
  platform::LaunchRequest request;
  request.program = quick;
  auto process = platform::LaunchElevated(request);
  ASSERT_NE(process, nullptr);
  EXPECT_TRUE(platform::WaitForExitWithin(*process, 60s, {}));
  EXPECT_FALSE(process->Running());

  // The 60 s are only a ceiling for a slow machine; timed_out tells an end of the program's own
  // from one forced at the limit.
  const platform::CapturedRun run = platform::RunCaptured(quick, "", "", {}, 60s);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
}

// Were the caller's own id accepted, the whole test run would end here instead of reporting a
// failure.
TEST(EndingProcessesTest, NeverEndsTheCallerItself) {
  EXPECT_FALSE(platform::EndProcess(platform::CurrentProcessId()));
  EXPECT_TRUE(Alive(platform::CurrentProcessId()));
}

}  // namespace

/*
 * Runs a small recording program through RunCaptured and checks what comes back: both outputs in
 * full, the exit code, and how a run that never started is told apart. The fixture copies the
 * program into a temporary folder for each test. Scoped variables tell that copy what to do, so
 * they are set before the run and must live until it returns.
 */
#include "platform/captured_process.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::ScopedVariable;
using testing_support::TempFolder;

class CapturedProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = dir_.path() + "tool.exe";
    testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, program_);
  }
  TempFolder dir_;
  std::string program_;
};

TEST_F(CapturedProcessTest, DrainsBothOutputsWhileTheProgramWrites) {
  // Far more than any pipe holds: a tool writing this much blocks unless both pipes are read.
  constexpr std::size_t kBytes = 8 * 1024 * 1024;
  const ScopedVariable flood("VEXA_LAUNCH_FLOOD_BYTES", std::to_string(kBytes));
  int turns = 0;
  const platform::CapturedRun run = platform::RunCaptured(program_, "", "", [&turns] { ++turns; });
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.size(), kBytes);
  EXPECT_EQ(run.err.size(), kBytes);
  EXPECT_GE(turns, 1);
}

TEST_F(CapturedProcessTest, RunsInTheWorkingFolderWithTheParameters) {
  TempFolder work;
  const std::string record = dir_.path() + "launches.txt";
  const ScopedVariable record_variable("VEXA_LAUNCH_RECORD", record);
  const ScopedVariable exit_code("VEXA_LAUNCH_EXIT_CODE", "2");
  const platform::CapturedRun run =
      platform::RunCaptured(program_, R"(x "C:\pkg dir\a.7z" -oC:\out\ -r -aoa)", work.path(), {});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.HowItEnded(), "exit code 2");
  const auto launches = testing_support::ReadLaunches(record);
  ASSERT_EQ(launches.size(), 1u);
  // work.path() ends in a delimiter and the recorded folder does not, so one is added before
  // comparing.
  EXPECT_EQ(launches[0].working_folder + platform::kPathDelim, work.path());
  EXPECT_EQ(launches[0].args, (std::vector<std::string>{"x", R"(C:\pkg dir\a.7z)", R"(-oC:\out\)", "-r", "-aoa"}));
}

TEST_F(CapturedProcessTest, AProgramThatCannotStartSaysSo) {
  const platform::CapturedRun run = platform::RunCaptured(dir_.path() + "missing.exe", "", "", {});
  EXPECT_FALSE(run.started);
  // An empty exit code keeps a failed start distinct from a program that ran and returned 0.
  EXPECT_FALSE(run.exit_code.has_value());
  EXPECT_EQ(run.HowItEnded(), "did not start");
}

}  // namespace

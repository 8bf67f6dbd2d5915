#include "platform/process.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system_info.h"
#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::Launch;
using testing_support::ScopedVariable;
using testing_support::TempFolder;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, program_); }

  // Starts a stand-in that stays for a minute under a name no other test uses, so a parallel
  // run cannot add to the matches of a snapshot; `name` receives that name.
  std::unique_ptr<platform::LaunchedProcess> LaunchLongJob(const std::string& prefix, std::string* name) {
    *name = prefix + " " + std::to_string(std::random_device{}()) + ".exe";
    testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, dir_.path() + *name);
    const ScopedVariable sleep("VEXA_LAUNCH_SLEEP_MS", "60000");
    platform::LaunchRequest request;
    request.program = dir_.path() + *name;
    return platform::LaunchElevated(request);
  }

  TempFolder dir_;
  std::string record_ = dir_.path() + "launches.txt";
  std::string program_ = dir_.path() + "Stand In.exe";
  ScopedVariable record_variable_{"VEXA_LAUNCH_RECORD", record_};
  ScopedVariable no_sleep_{"VEXA_LAUNCH_SLEEP_MS", std::nullopt};
};

TEST_F(ProcessTest, StartsWithoutShellInTheWorkingFolderAndWaits) {
  TempFolder work;
  platform::LaunchRequest request;
  request.program = program_;
  request.parameters = R"(/x "two words" $HOME;rm *)";
  request.working_folder = work.path();
  auto process = platform::LaunchElevated(request);
  ASSERT_NE(process, nullptr);
  int turns = 0;
  platform::WaitForExit(*process, [&turns] { ++turns; });
  EXPECT_GE(turns, 1);
  EXPECT_FALSE(process->Running());

  auto launches = testing_support::ReadLaunches(record_);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].name, "Stand In.exe");
  EXPECT_EQ(launches[0].working_folder + platform::kPathDelim, work.path());
  EXPECT_EQ(launches[0].args, (std::vector<std::string>{"/x", "two words", "$HOME;rm", "*"}));
}

#ifndef _WIN32
// On Windows the shell looks in the system folders before PATH, so its own NET always wins there.
TEST_F(ProcessTest, BareNamesAreFoundOnThePath) {
  testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, dir_.path() + "NET");
  std::unique_ptr<platform::LaunchedProcess> process;
  {
    const ScopedVariable path("PATH", dir_.path() + ":" + platform::EnvironmentVariable("PATH"));
    platform::LaunchRequest request;
    request.program = "NET";
    request.parameters = "STOP svcVexaUpdate";
    process = platform::LaunchElevated(request);
  }
  ASSERT_NE(process, nullptr);
  platform::WaitForExit(*process, {});
  auto launches = testing_support::ReadLaunches(record_);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].args, (std::vector<std::string>{"STOP", "svcVexaUpdate"}));
}
#endif

TEST_F(ProcessTest, ProgramsThatCannotStartGiveNoProcess) {
  std::vector<std::string> programs = {"NoSuchCommandAnywhere", dir_.path() + "missing.exe", ""};
#ifndef _WIN32
  programs.push_back(dir_.path());  // the Windows shell opens a folder in Explorer instead
#endif
  for (const std::string& program : programs) {
    platform::LaunchRequest request;
    request.program = program;
    EXPECT_EQ(platform::LaunchElevated(request), nullptr) << program;
  }
#ifndef _WIN32
  // Wine's shell starts such a program all the same, in another folder.
  platform::LaunchRequest bad_folder;
  bad_folder.program = program_;
  bad_folder.working_folder = dir_.path() + "no/such/folder";
  EXPECT_EQ(platform::LaunchElevated(bad_folder), nullptr);
#endif
  EXPECT_TRUE(testing_support::ReadLaunches(record_).empty());
}

TEST_F(ProcessTest, SnapshotShowsBareNamesAndEndProcessEndsAtOnce) {
  std::string name;
  auto process = LaunchLongJob("Sleeper", &name);
  ASSERT_NE(process, nullptr);

  std::vector<platform::ProcessEntry> ours;
  for (const auto& e : platform::ProcessSnapshot()) {
    if (e.exe_name == name) ours.push_back(e);
  }
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_TRUE(process->Running());
  EXPECT_TRUE(platform::EndProcess(ours[0].pid));
#ifdef _WIN32
  // Gone when the call returns: the next step may replace its program file at once.
  EXPECT_FALSE(process->Running());
#endif
  platform::WaitForExit(*process, {});
  EXPECT_FALSE(process->Running());
  EXPECT_FALSE(platform::EndProcess(0));
}

// What tells this installation's programs from another's of the same name.
TEST_F(ProcessTest, TheImagePathOfAProcessIsItsProgramFilesFullPath) {
  std::string name;
  auto process = LaunchLongJob("Imaged", &name);
  ASSERT_NE(process, nullptr);
  testing_support::WaitForLaunches(record_, 1);
  std::string image;
  for (const auto& e : platform::ProcessSnapshot()) {
    if (e.exe_name == name) image = platform::ProcessImagePath(e.pid);
  }
  EXPECT_EQ(image, dir_.path() + name);
  EXPECT_EQ(platform::ProcessImagePath(platform::CurrentProcessId()), platform::RunningProgramPath());
  process->EndWithChildren();
  platform::WaitForExit(*process, {});
  EXPECT_EQ(platform::ProcessImagePath(0), "");
}

TEST_F(ProcessTest, TheWaitKeepsGivingTurnsWhileTheProgramRuns) {
  // The caller's turns are how the window keeps answering during a long launch: a wait that slept
  // until the program's end would give only one before and one after.
  std::string name;
  auto process = LaunchLongJob("Long Job", &name);
  ASSERT_NE(process, nullptr);

  int turns = 0;
  platform::WaitForExit(*process, [&] {
    if (++turns != 3) return;
    for (const auto& e : platform::ProcessSnapshot()) {
      if (e.exe_name == name) platform::EndProcess(e.pid);
    }
  });
  EXPECT_GE(turns, 3);
  EXPECT_FALSE(process->Running());
}

}  // namespace

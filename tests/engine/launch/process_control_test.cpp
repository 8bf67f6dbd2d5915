#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "engine/dtm_update.h"
#include "platform/process.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/scoped_variable.h"

namespace {

using testing_support::RecordingBar;
using testing_support::ScopedVariable;

class ProcessControlTest : public testing_support::EngineFixture {
 protected:
  void TearDown() override {
    // A failed test must not leave its long-lived stand-ins behind.
    for (const std::string& name : idle_names_) engine_.AppAberto(name, true);
    for (auto& p : children_) {
      if (p) platform::WaitForExit(*p, {});
    }
  }

  // Starts a long-lived copy of the stand-in under the given executable name.
  void StartIdle(const std::string& exe_name) {
    const std::string path = root_.path() + exe_name;
    // A second start under the same name reuses the file, since an executable that is running
    // generally cannot be written over.
    if (!std::filesystem::exists(path)) testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, path);
    // Noted before the launch, so TearDown looks for the name even if a later step fails.
    idle_names_.push_back(exe_name);
    {
      // The child takes its environment when it starts, so the variable is needed only around the
      // launch and is gone before the test goes on.
      const ScopedVariable sleep("VEXA_LAUNCH_SLEEP_MS", "60000");
      platform::LaunchRequest request;
      request.program = path;
      children_.push_back(platform::LaunchElevated(request));
    }
    ASSERT_NE(children_.back(), nullptr);
    // The process shows under its name once exec has happened.
    testing_support::WaitForLaunches(record_, children_.size());
  }

  std::string record_ = root_.path() + "launches.txt";
  ScopedVariable record_variable_{"VEXA_LAUNCH_RECORD", record_};
  std::vector<std::unique_ptr<platform::LaunchedProcess>> children_;
  std::vector<std::string> idle_names_;
};

TEST_F(ProcessControlTest, AppAbertoMatchesTheExecutableNameIgnoringOnlyLetterCase) {
  const std::string name = "VexaProbe" + std::to_string(std::random_device{}()) + ".exe";
  StartIdle(name);
  std::string other_case = name;
  // Flips each letter: "VexaProbe7.exe" becomes "vEXApROBE7.EXE". Digits and the dot stay as they
  // are.
  for (char& c : other_case) c = static_cast<char>(islower(c) ? toupper(c) : tolower(c));

  EXPECT_TRUE(engine_.AppAberto(name, false));
  EXPECT_TRUE(engine_.AppAberto(other_case, false));
  EXPECT_FALSE(engine_.AppAberto(" " + name, false));
  EXPECT_FALSE(engine_.AppAberto(name + " ", false));
  EXPECT_FALSE(engine_.AppAberto("VexaProbe*.exe", false));
  // The snapshot gives bare names, so a name with its folder matches nothing.
  EXPECT_FALSE(engine_.AppAberto(root_.path() + name, true));
  // The call just above asked for the process to be ended, so this shows that a name without a
  // match ends nothing.
  EXPECT_TRUE(children_[0]->Running());
}

TEST_F(ProcessControlTest, AppAbertoEndsEveryProcessOfTheName) {
  const std::string name = "VexaTwin" + std::to_string(std::random_device{}()) + ".exe";
  StartIdle(name);
  StartIdle(name);
  EXPECT_TRUE(engine_.AppAberto(name, true));
  // A process that was ended can stay in the system's list until its parent has waited for it, so
  // the waits come before the next lookup.
  for (auto& child : children_) platform::WaitForExit(*child, {});
  EXPECT_FALSE(engine_.AppAberto(name, false));
  // When asked to end processes, the result says whether one was found, so it is false once none
  // is left.
  EXPECT_FALSE(engine_.AppAberto(name, true));
}

// True comes back although nothing ran, so callers cannot take the result as proof of a launch.
TEST_F(ProcessControlTest, AMissingProgramReturnsTrueAtOnce) {
  EXPECT_TRUE(engine_.RunAsAdminAndWaitForCompletion(0, root_.path() + "missing.exe", "", "", 0, true));
  EXPECT_TRUE(engine_.RunAsAdminAndWaitForCompletion(0, "NoSuchCommandAnywhere", "/x", "", 0, true));
  EXPECT_EQ(host_.messages, 0);
}

TEST_F(ProcessControlTest, WaitingProcessesMessagesOnlyUnderTheWindow) {
  const std::string program = root_.path() + "Vexa.exe";
  testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, program);
  const ScopedVariable sleep("VEXA_LAUNCH_SLEEP_MS", "300");
  RecordingBar bar;
  struct Case {
    engine::RunMode mode;
    engine::ProgressBar* bar;
    bool pumps;
  };
  // Messages are handled only with both the window mode and a bar: dropping either one leaves the
  // wait silent.
  const Case cases[] = {{engine::RunMode::kWindow, &bar, true},
                        {engine::RunMode::kWindow, nullptr, false},
                        {engine::RunMode::kHeadless, &bar, false}};
  for (const Case& c : cases) {
    engine_.SetRunMode(c.mode, c.bar);
    host_.messages = 0;
    engine_.RunAsAdminAndWaitForCompletion(0, program, "/UPDATE", root_.path(), 3, true);
    // The stand-in was waited for: it recorded its launch before we returned.
    EXPECT_EQ(host_.messages > 1, c.pumps)
        << (c.mode == engine::RunMode::kWindow ? "window" : "headless") << " " << host_.messages;
  }
  EXPECT_EQ(testing_support::ReadLaunches(record_).size(), 3u);
}

TEST_F(ProcessControlTest, WithoutWaitTheCallReturnsWhileTheProgramRuns) {
  const std::string name = "SALVA" + std::to_string(std::random_device{}()) + ".exe";
  const std::string program = root_.path() + name;
  testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, program);
  const ScopedVariable sleep("VEXA_LAUNCH_SLEEP_MS", "60000");
  EXPECT_TRUE(engine_.RunAsAdminAndWaitForCompletion(0, program, "", root_.path(), 1, false));
  testing_support::WaitForLaunches(record_, 1);
  // Does two jobs: true proves that the program outlived the call, and the same call ends it.
  // Nothing else would, since this program is not in idle_names_ or children_.
  EXPECT_TRUE(engine_.AppAberto(name, true));
}

TEST_F(ProcessControlTest, GravaLogErroWritesBesideTheProgramAndNeverThrows) {
  engine_.GravaLogErro("Falha(99) Teste");
  EXPECT_EQ(RunLogMessages(), std::vector<std::string>{"Falha(99) Teste"});
  // The lock is free again: a second entry goes through.
  engine_.GravaLogErro("again");
  EXPECT_EQ(RunLogMessages(), (std::vector<std::string>{"Falha(99) Teste", "again"}));
}

}  // namespace

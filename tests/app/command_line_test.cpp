#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

using Action = app::CommandLine::Action;

TEST(CommandLineTest, AcceptsOnlyItsOwnForms) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    app::RunKind run;
  };
  const Case cases[] = {
      {{}, Action::kWindow, app::RunKind::kFull},
      {{"--run", "full"}, Action::kRun, app::RunKind::kFull},
      {{"--run", "quick"}, Action::kRun, app::RunKind::kQuick},
      {{"--version"}, Action::kVersion, app::RunKind::kFull},
      {{"--run"}, Action::kUsageError, app::RunKind::kFull},
      {{"--run", "Quick"}, Action::kUsageError, app::RunKind::kFull},
      {{"--run", "full", "extra"}, Action::kUsageError, app::RunKind::kFull},
      {{"--version", "x"}, Action::kUsageError, app::RunKind::kFull},
      {{"--help"}, Action::kHelp, app::RunKind::kFull},
      {{"-h"}, Action::kHelp, app::RunKind::kFull},
      {{"--help", "--run"}, Action::kUsageError, app::RunKind::kFull},
      {{"--protect-settings"}, Action::kProtectSettings, app::RunKind::kFull},
      {{"--protect-settings", "now"}, Action::kUsageError, app::RunKind::kFull},
      {{"/UPDATE"}, Action::kUsageError, app::RunKind::kFull},
      {{""}, Action::kUsageError, app::RunKind::kFull},
  };
  for (const Case& c : cases) {
    const app::CommandLine cl = app::ParseCommandLine(c.args);
    EXPECT_EQ(cl.action, c.action) << ::testing::PrintToString(c.args);
    if (cl.action == Action::kRun) {
      EXPECT_EQ(cl.run, c.run);
    }
    EXPECT_EQ(cl.error.empty(), cl.action != Action::kUsageError) << ::testing::PrintToString(c.args);
  }
}

}  // namespace

/*
 * Checks ParseCommandLine against tables of argument lists: the accepted forms with the action,
 * run kind and spread they give, and the refused ones with their error text. The last test looks
 * for the spread form in the usage text. Nothing is run or waited for; only the parsed result is
 * examined.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

using Action = app::CommandLine::Action;

// Words are matched exactly, so "Quick" is refused, and so is one argument too many after a
// complete form.
TEST(CommandLineTest, AcceptsOnlyItsOwnForms) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    app::RunKind run;
  };
  // No arguments at all means the window, while a single empty argument is an error.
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
    // The run kind counts only for kRun; in the other rows kFull merely fills the field.
    if (cl.action == Action::kRun) {
      EXPECT_EQ(cl.run, c.run);
    }
    // An error text must be present exactly when the action is kUsageError.
    EXPECT_EQ(cl.error.empty(), cl.action != Action::kUsageError) << ::testing::PrintToString(c.args);
  }
}

// --spread goes with --run full only, on either side of it, with the most minutes to wait.
TEST(CommandLineTest, SpreadIsForAFullRunWithMinutesFromZeroToADay) {
  using std::chrono::milliseconds;
  struct Good {
    std::vector<std::string> args;
    milliseconds spread;
  };
  // Minutes become milliseconds: 0.02 * 60,000 = 1,200, and the upper limit 1440 gives 86,400,000.
  // Both ends of the range are accepted.
  for (const Good& c : {Good{{"--run", "full", "--spread", "30"}, milliseconds(1'800'000)},
                        Good{{"--spread", "0.02", "--run", "full"}, milliseconds(1'200)},
                        Good{{"--run", "full", "--spread", "0"}, milliseconds(0)},
                        Good{{"--run", "full", "--spread", "1440"}, milliseconds(86'400'000)}}) {
    const app::CommandLine cl = app::ParseCommandLine(c.args);
    EXPECT_EQ(cl.action, Action::kRun) << ::testing::PrintToString(c.args) << cl.error;
    EXPECT_EQ(cl.run, app::RunKind::kFull);
    EXPECT_EQ(cl.spread, c.spread) << ::testing::PrintToString(c.args);
  }
  // Without --spread the value is absent, which differs from the zero wait that "--spread 0"
  // gives.
  EXPECT_FALSE(app::ParseCommandLine({"--run", "full"}).spread);

  struct Bad {
    std::vector<std::string> args;
    std::string error;
  };
  // The shared start of the message for a bad number; each row adds the refused argument in
  // quotes, even when it is empty.
  const std::string minutes =
      "--spread takes the most minutes to wait, a number from 0 to 1440 (a point before a "
      "fraction: 0.5), not ";
  // The first rows cover a wrong combination, a missing value, a repeated option and a stray word.
  // The rest are bad numbers: just past the limit (1440.01), signed, or in forms such as "1e2",
  // ".5", " 5" and "nan" that strtod would accept.
  const Bad bad[] = {
      {{"--run", "quick", "--spread", "5"}, "--spread is only for --run full"},
      {{"--spread", "5", "--run", "quick"}, "--spread is only for --run full"},
      {{"--spread", "5"}, "--spread is only for --run full"},
      {{"--run", "full", "--spread"}, "--spread needs one argument: the most minutes to wait, from 0 to 1440"},
      {{"--run", "full", "--spread", "5", "--spread", "5"}, "--spread is given twice"},
      {{"--run", "full", "--spread", "5", "--run", "full"}, "--run is given twice"},
      {{"--run", "full", "--spread", "5", "now"}, "unknown argument \"now\""},
      {{"--run", "full", "--spread", "1440.01"}, minutes + "\"1440.01\""},
      {{"--run", "full", "--spread", "-1"}, minutes + "\"-1\""},
      {{"--run", "full", "--spread", "+1"}, minutes + "\"+1\""},
      {{"--run", "full", "--spread", "0,5"}, minutes + "\"0,5\""},
      {{"--run", "full", "--spread", "1e2"}, minutes + "\"1e2\""},
      {{"--run", "full", "--spread", "5."}, minutes + "\"5.\""},
      {{"--run", "full", "--spread", ".5"}, minutes + "\".5\""},
      {{"--run", "full", "--spread", " 5"}, minutes + "\" 5\""},
      {{"--run", "full", "--spread", ""}, minutes + "\"\""},
      {{"--run", "full", "--spread", "nan"}, minutes + "\"nan\""},
      {{"--run", "full", "--spread", "99999999999999999999"}, minutes + "\"99999999999999999999\""},
  };
  // Messages are compared whole, so a change of wording in the parser must be made here too.
  for (const Bad& c : bad) {
    const app::CommandLine cl = app::ParseCommandLine(c.args);
    EXPECT_EQ(cl.action, Action::kUsageError) << ::testing::PrintToString(c.args);
    EXPECT_EQ(cl.error, c.error) << ::testing::PrintToString(c.args);
  }
}

// A failure prints the whole usage text, to show what stands there instead.
TEST(CommandLineTest, TheUsageNamesTheSpread) {
  EXPECT_NE(app::UsageText().find("VexaUpdate --run full --spread MINUTES"), std::string::npos) << app::UsageText();
}

}  // namespace

// The post-update script: the product's program started in its update mode, and the reports of a
// script error log, against a recording stand-in "Vexa.exe" and a loopback error collector.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/dtm_update.h"
#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/reporting_engine_fixture.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"

namespace {

using testing_support::Launch;
using testing_support::RecordingBar;
using testing_support::ScopedVariable;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

class PostUpdateScriptTest : public testing_support::ReportingEngineFixture {
 protected:
  PostUpdateScriptTest() { testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, app_ + "Vexa.exe"); }

  std::string record_ = root_.path() + "launches.txt";
  // Must stay below record_: members are initialised in declaration order, and this one takes its
  // value from record_.
  ScopedVariable launch_record_{"VEXA_LAUNCH_RECORD", record_};
};

TEST_F(PostUpdateScriptTest, TheProductRunsItsScriptAndAScriptErrorLogIsReportedTwice) {
  struct Case {
    const char* name;
    bool log_file;            // "_scriperro.log" as a file
    bool log_folder;          // a folder of that name, which does not count
    bool written_by_product;  // the product writes the log as it ends, a while after it started
    bool result;
    std::size_t reports;
  };
  const Case cases[] = {
      {"no log", false, false, false, true, 0},
      {"log file", true, false, false, false, 2},
      {"folder of that name", false, true, false, true, 0},
      // Only an updater that waited for the product to end can find this log.
      {"log written by the product", false, false, true, false, 2},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string app = dir.path() + "VEXABASE/";
    testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, app + "Vexa.exe");
    if (c.log_file) WriteFile(app + "_scriperro.log", "falhou");
    if (c.log_folder) fs::create_directories(app + "_scriperro.log");
    std::optional<ScopedVariable> leaves, sleep;
    if (c.written_by_product) {
      leaves.emplace("VEXA_LAUNCH_LEAVES_FILE", app + "_scriperro.log");
      sleep.emplace("VEXA_LAUNCH_SLEEP_MS", "300");
    }
    // The collector and the launch record are shared by the four cases, so each counts from where
    // the one before ended. The last case starts with 2 requests and 3 launches and must end with
    // 4 and 4. The same number is used below as an index into Reports(), so requests and reports
    // have to match one to one.
    const std::size_t before = servers_.collector().Requests().size();
    const std::size_t launches_before = testing_support::ReadLaunches(record_).size();
    engine::TdtmUpdate engine{host_, Settings(), app};
    Stub(engine);
    // Set after Stub, so that these values are the ones in force when ExecutaScript runs.
    engine.services().program_path = app + "VexaUpdate.exe";
    // One fixed moment, so that two reports of the same fault are equal in every field.
    const auto moment = std::chrono::system_clock::now();
    engine.services().now = [moment] { return moment; };

    // False here does not mean that the product failed to start: it was launched in all four
    // cases, and the log alone turns the result.
    EXPECT_EQ(engine.ExecutaScript(), c.result) << c.name;

    const auto launches = testing_support::ReadLaunches(record_);
    ASSERT_EQ(launches.size(), launches_before + 1) << c.name;
    // The launch is recorded with its folder lacking the final delimiter, so the last character of
    // app is cut before comparing.
    EXPECT_EQ(launches.back(), (Launch{"Vexa.exe", app.substr(0, app.size() - 1), {"/UPDATE"}})) << c.name;
    const auto reports = Reports();
    // Stops the test on a wrong count, which keeps the indexing below in range. Too few reports
    // would wrap the unsigned difference to a huge number and fail here as well.
    ASSERT_EQ(reports.size() - before, c.reports) << c.name;
    for (std::size_t i = before; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].at("operacao"), "ExisteErro") << c.name;
      EXPECT_TRUE(
          reports[i].at("erro").starts_with("Existe um LOG de erro gerado pelo script\r\n_scriperro.log\r\nCGC:"))
          << reports[i].at("erro");
    }
    if (c.reports == 2) {
      // Compares whole reports, time included, which is why the clock was fixed above.
      EXPECT_EQ(reports[before], reports[before + 1]) << "the two reports are identical";
    }
    if (c.log_file || c.written_by_product) {
      EXPECT_TRUE(fs::exists(app + "_scriperro.log")) << "the log is the product's, left alone";
    }
  }
}

// ExisteErro answers true when there is a log, the opposite sense of ExecutaScript, and sends a
// single report. The pair seen in the test above therefore belongs to the script step and not to
// this method.
TEST_F(PostUpdateScriptTest, ExisteErroReportsOnceByItself) {
  EXPECT_FALSE(engine_.ExisteErro());
  EXPECT_TRUE(Reports().empty());
  // An empty file is enough: the presence of the log decides, not its content.
  WriteFile(app_ + "_scriperro.log", "");
  EXPECT_TRUE(engine_.ExisteErro());
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].at("operacao"), "ExisteErro");
  EXPECT_TRUE(testing_support::ReadLaunches(record_).empty()) << "only the script step starts the product";
}

TEST_F(PostUpdateScriptTest, UnderTheWindowTheBarMovesWhileTheProductRunsAndEndsNormalAtZero) {
  RecordingBar bar;
  // Starts away from zero so that the reset at the end is a visible change. The expected list
  // holds one position, so the bar's movement during the run comes from the marquee style and not
  // from position updates.
  bar.position = 7;
  engine_.SetRunMode(engine::RunMode::kWindow, &bar);
  EXPECT_TRUE(engine_.ExecutaScript());
  EXPECT_EQ(bar.styles, (std::vector<engine::TProgressBarStyle>{engine::pbstMarquee, engine::pbstNormal}));
  EXPECT_EQ(bar.positions, std::vector<int>{0});
  EXPECT_GE(host_.messages, 2);
  EXPECT_EQ(testing_support::ReadLaunches(record_).size(), 1u);
}

TEST_F(PostUpdateScriptTest, HeadlessTheProductStillRunsAndTheBarIsLeftAlone) {
  // Starts as a marquee, so an engine that set the style back to normal without asking for the
  // mode would leave an entry in styles.
  RecordingBar bar(engine::pbstMarquee);
  engine_.SetRunMode(engine::RunMode::kHeadless, &bar);
  EXPECT_TRUE(engine_.ExecutaScript());
  EXPECT_TRUE(bar.styles.empty());
  EXPECT_TRUE(bar.positions.empty());
  EXPECT_EQ(host_.messages, 0);
  EXPECT_EQ(testing_support::ReadLaunches(record_).size(), 1u);
}

// Both calls return false. The reports tell them apart: none without a log, then two once the log
// exists, which shows that a failed start does not skip the test for the log.
TEST_F(PostUpdateScriptTest, AMissingProductProgramIsAFailedStepWithNoReportAndTheLogIsStillTested) {
  fs::remove(app_ + "Vexa.exe");
  EXPECT_FALSE(engine_.ExecutaScript()) << "a script that could not start has not run";
  EXPECT_TRUE(Reports().empty());
  WriteFile(app_ + "_scriperro.log", "");
  EXPECT_FALSE(engine_.ExecutaScript());
  EXPECT_EQ(Reports().size(), 2u);
}

// The run that follows ends pointing at the run log: the log says why the script never ran.
TEST_F(PostUpdateScriptTest, AProductProgramThatCannotStartIsNamedInTheRunLog) {
  fs::remove(app_ + "Vexa.exe");
  EXPECT_FALSE(engine_.ExecutaScript());
  const std::string log = testing_support::TodaysRunLog(app_);
  // Searches rather than compares, since the entry carries a time stamp in front. The reason comes
  // from strerror at run time, so the system's own wording for ENOENT is expected, whatever it is.
  EXPECT_NE(log.find(">>Falha(13) ExecutaScript\r\n\"" + app_ +
                     "Vexa.exe\" \"/UPDATE\" could not be started: " + std::strerror(ENOENT) + "\r\n"),
            std::string::npos)
      << log;
}

}  // namespace

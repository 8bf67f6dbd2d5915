// The program as a process in a fresh program folder, with stand-ins for the commands and the
// product's programs that record how they were started.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "tests/fixtures/installed_updater.h"
#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/report_fields.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"
#include "tests/fixtures/url_directory.h"

namespace {

using testing_support::InstalledUpdater;
using testing_support::Launch;
namespace fs = std::filesystem;

class ProgramProcessTest : public ::testing::Test {
 protected:
  testing_support::ProgramResult Run(const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env = {}) {
    return updater_.Run(args, env);
  }

  // An "SC" that answers as the service manager would: running after the last "NET START", else
  // stopping for the first `stopping_answers` queries and then stopped. Each query appends to
  // sc_log_ how many launches were recorded when it came, and what it answered.
  void WriteServiceStandIn(int stopping_answers) {
    fs::remove(sc_log_);
    testing_support::WriteFile(
        updater_.commands_folder() + "SC",
        "#!/bin/sh\nlog='" + sc_log_ +
            "'\nn=$(cat \"$log\" 2>/dev/null | wc -l)\n"
            "launches=$(wc -l < \"$VEXA_LAUNCH_RECORD\")\n"
            "if grep '^NET' \"$VEXA_LAUNCH_RECORD\" | tail -n 1 | grep -q START; then state='4  RUNNING'; "
            "word=running\n"
            "elif [ \"$n\" -lt " +
            std::to_string(stopping_answers) +
            " ]; then state='3  STOP_PENDING'; word=stop_pending\n"
            "else state='1  STOPPED'; word=stopped; fi\n"
            "echo \"$launches $word\" >> \"$log\"\necho \"        STATE              : $state\"\n");
    fs::permissions(updater_.commands_folder() + "SC", fs::perms::owner_all);
  }

  InstalledUpdater updater_{{"VexaUpdatesvc.exe", "Salva_Center/SALVA.exe"}};
  testing_support::TempFolder scratch_;
  std::string sc_log_ = scratch_.path() + "sc.log";
};

TEST_F(ProgramProcessTest, QuickRunStopsAndRestartsTheServiceInOrder) {
  testing_support::WriteFile(updater_.program_folder() + "VexaUpdate.bat", "@echo off\r\n");
  const auto result = Run({"--run", "quick"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out,
            "Parando Serviço...\nIniciando Serviço...\n"
            "Fim do processo... - Agora é so fechar esta tela no X e Re-Abrir o Sistema Vexa \n");

  const std::string folder = InstalledUpdater::Recorded(updater_.program_folder());
  const std::string cwd = InstalledUpdater::Recorded(updater_.working_folder());
  std::vector<Launch> expected = {{"NET", cwd, {"STOP", "svcVexaUpdate"}}};
  for (const Launch& launch : testing_support::ServiceSequenceLaunches(cwd, folder)) expected.push_back(launch);
  // The backup tool is not waited for: it may record after the updater has ended.
  EXPECT_EQ(testing_support::WaitForLaunches(updater_.launch_record(), expected.size()), expected);

  EXPECT_FALSE(fs::exists(updater_.program_folder() + "VexaUpdate.bat"));
  for (const char* work : {"_UPDNEW", "_UPDBKP", "_UPDTMP"}) {
    EXPECT_TRUE(fs::is_directory(updater_.program_folder() + work)) << work;
    EXPECT_FALSE(fs::exists(updater_.working_folder() + work)) << work;
  }
}

// After the service steps the service manager is asked ("SC", the stand-in for Windows' own); a
// service that is not running is written to the run log and the run ends with exit code 3.
TEST_F(ProgramProcessTest, AServiceNotRunningAfterTheServiceStepsEndsWithExitThree) {
  struct Case {
    const char* answer;
    const char* found;
  };
  const Case cases[] = {{"        STATE              : 1  STOPPED", "stopped"},
                        {"[SC] OpenService FAILED 1060:", "not installed (1060)"}};
  for (const Case& c : cases) {
    testing_support::WriteFile(updater_.commands_folder() + "SC", std::string("#!/bin/sh\necho '") + c.answer + "'\n");
    fs::permissions(updater_.commands_folder() + "SC", fs::perms::owner_all);
    fs::remove(updater_.program_folder() + testing_support::TodaysRunLogName());
    const auto result = Run({"--run", "quick"});
    EXPECT_EQ(result.exit_code, 3) << c.found << ": " << result.err;
    EXPECT_NE(result.err.find("these steps failed: service"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("Fim do processo"), std::string::npos) << "the run reached its end";
    const std::string log = testing_support::TodaysRunLog(updater_.program_folder());
    EXPECT_NE(log.find(">>Falha(14) VerificaServico\r\nsvcVexaUpdate is not running after the service steps: " +
                       std::string(c.found) + "\r\n"),
              std::string::npos)
        << log;
  }
  // Running once "NET START" has run, stopped after "NET STOP", as the service manager would say.
  WriteServiceStandIn(0);
  EXPECT_EQ(Run({"--run", "quick"}).exit_code, 0) << "a running service is what a run should end with";
}

// The service does not stop at once: the service program is unregistered only once the service
// manager says it has stopped, and a service that never stops is waited for no longer than the
// NET command's limit, with a run-log line.
TEST_F(ProgramProcessTest, TheServiceIsRegisteredAgainOnlyOnceItHasStopped) {
  struct Case {
    const char* name;
    int stopping_answers;  // how many queries after NET STOP still find it stopping
    const char* settings;
    bool times_out;
  };
  const Case cases[] = {{"stops after two queries", 2, "", false},
                        {"never stops", 1000, "[Waits]\nNetSeconds=1\n", true}};
  for (const Case& c : cases) {
    fs::remove(updater_.launch_record());
    fs::remove(updater_.program_folder() + testing_support::TodaysRunLogName());
    WriteServiceStandIn(c.stopping_answers);
    testing_support::WriteFile(updater_.settings_file(), c.settings);
    const auto result = Run({"--run", "quick"});
    EXPECT_EQ(result.exit_code, 0) << c.name << ": " << result.err;
    const std::string folder = InstalledUpdater::Recorded(updater_.program_folder());
    const std::string cwd = InstalledUpdater::Recorded(updater_.working_folder());
    std::vector<Launch> expected = {{"NET", cwd, {"STOP", "svcVexaUpdate"}}};
    for (const Launch& launch : testing_support::ServiceSequenceLaunches(cwd, folder)) expected.push_back(launch);
    EXPECT_EQ(testing_support::WaitForLaunches(updater_.launch_record(), expected.size()), expected) << c.name;
    // Each query's line: the launches recorded when it was asked. The unregistration (the fourth
    // launch) comes only after the query that found the service stopped.
    const std::string queries = testing_support::ReadFile(sc_log_);
    if (!c.times_out) {
      EXPECT_EQ(queries.rfind("3 stop_pending\n3 stop_pending\n3 stopped\n", 0), 0u) << queries;
    }
    const std::string log = testing_support::TodaysRunLog(updater_.program_folder());
    EXPECT_EQ(log.find(">>Falha(24) EsperaServico\r\nsvcVexaUpdate did not stop within 1 s (found: stop_pending); "
                       "the service steps go on all the same\r\n") != std::string::npos,
              c.times_out)
        << c.name << ": " << log;
  }
}

// A service that is not running after the service steps is reported to the maker, beside its
// run-log line.
TEST_F(ProgramProcessTest, AServiceNotRunningAfterTheServiceStepsIsReported) {
  const testing_support::ReportingServers servers;
  testing_support::WriteFile(updater_.settings_file(), "[Remote]\nUrlDirectory=" + servers.url_directory() + "\n");
  testing_support::WriteFile(updater_.commands_folder() + "SC",
                             "#!/bin/sh\necho '        STATE              : 1  STOPPED'\n");
  fs::permissions(updater_.commands_folder() + "SC", fs::perms::owner_all);
  const auto result = Run({"--run", "quick"});
  EXPECT_EQ(result.exit_code, 3) << result.err;
  const auto reports = servers.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].at("operacao"), "VerificaServico");
  EXPECT_EQ(reports[0].at("erro").rfind("svcVexaUpdate is not running after the service steps: stopped\r\n", 0), 0u)
      << reports[0].at("erro");
  EXPECT_NE(testing_support::TodaysRunLog(updater_.program_folder())
                .find(">>Falha(14) VerificaServico\r\nsvcVexaUpdate is not running after the service steps: stopped"),
            std::string::npos);
}

TEST_F(ProgramProcessTest, QuickRunGoesOnWhenNoCommandCanStart) {
  fs::remove_all(updater_.commands_folder());
  fs::remove(updater_.program_folder() + "VexaUpdatesvc.exe");
  const auto result = Run({"--run", "quick"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(testing_support::WaitForLaunches(updater_.launch_record(), 1),
            (std::vector<Launch>{{"SALVA.exe", updater_.program_folder() + "Salva_Center", {}}}));
}

TEST_F(ProgramProcessTest, FullRunThatCannotDownloadStopsWithExitOne) {
  // A directory that publishes no package.
  const testing_support::UrlDirectory directory;
  testing_support::WriteFile(updater_.settings_file(), "[Remote]\nUrlDirectory=" + directory.url() + "\n");
  const auto result = Run({"--run", "full"});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(result.out, "Parando Serviço...\nFazendo download aguarde...\nFalha no download...\n");
  const std::string cwd = InstalledUpdater::Recorded(updater_.working_folder());
  EXPECT_EQ(testing_support::ReadLaunches(updater_.launch_record()),
            (std::vector<Launch>{{"NET", cwd, {"STOP", "svcVexaUpdate"}}}));
}

TEST_F(ProgramProcessTest, VersionAndUsage) {
  auto version = Run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "VexaUpdate 1205\n");
  for (const char* help : {"--help", "-h"}) {
    auto usage = Run({help});
    EXPECT_EQ(usage.exit_code, 0) << help;
    EXPECT_TRUE(usage.out.starts_with("usage: VexaUpdate ")) << usage.out;
    EXPECT_NE(usage.out.find("--run full|quick"), std::string::npos) << usage.out;
    EXPECT_EQ(usage.err, "");
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--run"}, {"--run", "all"}, {"--help", "now"}, {"/UPDATE"}}) {
    auto usage = Run(args);
    EXPECT_EQ(usage.exit_code, 64) << ::testing::PrintToString(args);
    EXPECT_NE(usage.err.find("usage:"), std::string::npos);
    EXPECT_TRUE(usage.out.empty());
  }
  EXPECT_FALSE(fs::exists(updater_.launch_record()));
}

// Without a display the window cannot open: one line says so and names the run without a window,
// before the toolkit starts (it would die in its own start-up) and before anything is touched.
TEST_F(ProgramProcessTest, WithoutADisplayTheWindowIsRefusedInOneLine) {
  const auto result = Run({}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "VexaUpdate: there is no display to open the update window on (DISPLAY is not set); "
            "\"VexaUpdate --run full|quick\" runs the update without a window\n");
  EXPECT_FALSE(fs::exists(updater_.launch_record()));
  EXPECT_FALSE(fs::exists(updater_.program_folder() + "_UPDNEW"));
}

TEST_F(ProgramProcessTest, SecretsInAFileOthersMayReadAreRefused) {
  const std::string ini = updater_.program_folder() + "VexaUpdate.ini";
  testing_support::WriteFile(ini, "[Remote]\nClientControlSecret=TOPSECRET\n[Database]\nPassword=TOPSECRET\n");
  ASSERT_EQ(chmod(ini.c_str(), 0644), 0);
  const auto refused = Run({"--run", "quick"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("VexaUpdate.ini"), std::string::npos) << refused.err;
  EXPECT_EQ((refused.out + refused.err).find("TOPSECRET"), std::string::npos);
  EXPECT_FALSE(fs::exists(updater_.launch_record()));

  ASSERT_EQ(chmod(ini.c_str(), 0600), 0);
  const auto accepted = Run({"--run", "quick"});
  EXPECT_EQ(accepted.exit_code, 0) << accepted.err;
  EXPECT_EQ((accepted.out + accepted.err).find("TOPSECRET"), std::string::npos);
}

}  // namespace

// The program as a process in a fresh program folder, with stand-ins for the commands and the
// product's programs that record how they were started.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "tests/fixtures/installed_updater.h"
#include "tests/fixtures/launch_record.h"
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

  InstalledUpdater updater_{{"VexaUpdatesvc.exe", "Salva_Center/SALVA.exe"}};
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
  testing_support::WriteFile(updater_.commands_folder() + "SC",
                             "#!/bin/sh\necho '        STATE              : 4  RUNNING'\n");
  EXPECT_EQ(Run({"--run", "quick"}).exit_code, 0) << "a running service is what a run should end with";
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

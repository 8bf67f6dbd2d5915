// The program as a process in a fresh program folder, with stand-ins for the commands and the
// product's programs that record how they were started.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::Launch;
using testing_support::TempFolder;
namespace fs = std::filesystem;

class ProgramProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_folder_ = root_.path() + "VEXABASE/";
    commands_ = root_.path() + "bin/";
    elsewhere_ = root_.path() + "elsewhere/";
    record_ = root_.path() + "launches.txt";
    fs::create_directories(elsewhere_);
    testing_support::CopyExecutable(VEXA_UPDATE_EXE, program_folder_ + "VexaUpdate");
    for (const std::string& stand_in :
         {commands_ + "NET", commands_ + "TASKKILL", program_folder_ + "VexaUpdatesvc.exe",
          program_folder_ + "Salva_Center/SALVA.exe"}) {
      testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, stand_in);
    }
  }

  testing_support::ProgramResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), program_folder_ + "VexaUpdate");
    env["PATH"] = commands_ + ":" + std::getenv("PATH");
    env["VEXA_LAUNCH_RECORD"] = record_;
    return testing_support::RunProgram(args, elsewhere_, env);
  }

  std::string Folder(const std::string& path) const { return path.substr(0, path.size() - 1); }

  TempFolder root_;
  std::string program_folder_, commands_, elsewhere_, record_;
};

TEST_F(ProgramProcessTest, QuickRunStopsAndRestartsTheServiceInOrder) {
  testing_support::WriteFile(program_folder_ + "VexaUpdate.bat", "@echo off\r\n");
  const auto result = Run({"--run", "quick"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out,
            "Parando Serviço...\nIniciando Serviço...\n"
            "Fim do processo... - Agora é so fechar esta tela no X e Re-Abrir o Sistema Vexa \n");

  const std::string folder = Folder(program_folder_);
  const std::string cwd = Folder(elsewhere_);
  std::vector<Launch> expected = {{"NET", cwd, {"STOP", "svcVexaUpdate"}}};
  for (const Launch& launch : testing_support::ServiceSequenceLaunches(cwd, folder)) expected.push_back(launch);
  // The backup tool is not waited for: it may record after the updater has ended.
  EXPECT_EQ(testing_support::WaitForLaunches(record_, expected.size()), expected);

  EXPECT_FALSE(fs::exists(program_folder_ + "VexaUpdate.bat"));
  for (const char* work : {"_UPDNEW", "_UPDBKP", "_UPDTMP"}) {
    EXPECT_TRUE(fs::is_directory(program_folder_ + work)) << work;
    EXPECT_FALSE(fs::exists(elsewhere_ + work)) << work;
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
    testing_support::WriteFile(commands_ + "SC", std::string("#!/bin/sh\necho '") + c.answer + "'\n");
    fs::permissions(commands_ + "SC", fs::perms::owner_all);
    for (const auto& e : fs::directory_iterator(program_folder_)) {
      if (e.path().filename().string().starts_with("_update")) fs::remove(e.path());
    }
    const auto result = Run({"--run", "quick"});
    EXPECT_EQ(result.exit_code, 3) << c.found << ": " << result.err;
    EXPECT_NE(result.err.find("these steps failed: service"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("Fim do processo"), std::string::npos) << "the run reached its end";
    std::string log;
    for (const auto& e : fs::directory_iterator(program_folder_)) {
      if (e.path().filename().string().starts_with("_update")) log += testing_support::ReadFile(e.path().string());
    }
    EXPECT_NE(log.find(">>Falha(14) VerificaServico\r\nsvcVexaUpdate is not running after the service steps: " +
                       std::string(c.found) + "\r\n"),
              std::string::npos)
        << log;
  }
  testing_support::WriteFile(commands_ + "SC", "#!/bin/sh\necho '        STATE              : 4  RUNNING'\n");
  EXPECT_EQ(Run({"--run", "quick"}).exit_code, 0) << "a running service is what a run should end with";
}

TEST_F(ProgramProcessTest, QuickRunGoesOnWhenNoCommandCanStart) {
  fs::remove_all(commands_);
  fs::remove(program_folder_ + "VexaUpdatesvc.exe");
  const auto result = Run({"--run", "quick"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(testing_support::WaitForLaunches(record_, 1),
            (std::vector<Launch>{{"SALVA.exe", program_folder_ + "Salva_Center", {}}}));
}

TEST_F(ProgramProcessTest, FullRunThatCannotDownloadStopsWithExitOne) {
  // A directory that publishes no package.
  testing_support::LoopbackHttpServer directory(
      [](const testing_support::RecordedRequest&) { return testing_support::Answer::Full(200, "OK", {}, "null"); });
  testing_support::WriteFile(program_folder_ + "VexaUpdate.ini", "[Remote]\nUrlDirectory=" + directory.Url("/dir/") + "\n");
  const auto result = Run({"--run", "full"});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(result.out, "Parando Serviço...\nFazendo download aguarde...\nFalha no download...\n");
  EXPECT_EQ(testing_support::ReadLaunches(record_),
            (std::vector<Launch>{{"NET", Folder(elsewhere_), {"STOP", "svcVexaUpdate"}}}));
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
  EXPECT_FALSE(fs::exists(record_));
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
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_FALSE(fs::exists(program_folder_ + "_UPDNEW"));
}

TEST_F(ProgramProcessTest, SecretsInAFileOthersMayReadAreRefused) {
  const std::string ini = program_folder_ + "VexaUpdate.ini";
  testing_support::WriteFile(ini, "[Remote]\nClientControlSecret=TOPSECRET\n[Database]\nPassword=TOPSECRET\n");
  ASSERT_EQ(chmod(ini.c_str(), 0644), 0);
  const auto refused = Run({"--run", "quick"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("VexaUpdate.ini"), std::string::npos) << refused.err;
  EXPECT_EQ((refused.out + refused.err).find("TOPSECRET"), std::string::npos);
  EXPECT_FALSE(fs::exists(record_));

  ASSERT_EQ(chmod(ini.c_str(), 0600), 0);
  const auto accepted = Run({"--run", "quick"});
  EXPECT_EQ(accepted.exit_code, 0) << accepted.err;
  EXPECT_EQ((accepted.out + accepted.err).find("TOPSECRET"), std::string::npos);
}

}  // namespace

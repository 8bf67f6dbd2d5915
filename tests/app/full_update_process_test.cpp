// A full update by the program as a process: a sample installation, a package published on a
// loopback server, recording stand-ins for the commands and the product's programs, and a running
// copy of the product that the update has to end.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/installed_updater.h"
#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/run_on_terminal.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/running_program.h"
#include "tests/fixtures/sample_update.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::InstalledUpdater;
using testing_support::Launch;
using testing_support::ReadFile;
using testing_support::RunningProgram;

const char* const kStages = testing_support::kSampleUpdateStages;

class FullUpdateProcessTest : public ::testing::Test {
 protected:
  testing_support::ProgramResult RunUpdate(const std::map<std::string, std::string>& env = {}) {
    return sample_.Run({"--run", "full"}, env);
  }

  testing_support::SampleUpdate sample_;
};

TEST_F(FullUpdateProcessTest, UpdatesTheInstallationKeepsABackupAndLaunchesInOrder) {
  const std::string app = sample_.program_folder();
  RunningProgram product(app + "Vexa.exe", "600");
  ASSERT_TRUE(product.started());

  const auto result = RunUpdate();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, kStages);
  EXPECT_TRUE(product.Ended()) << "the running product is ended before its file is replaced";

  EXPECT_EQ(sample_.Installation(), sample_.Updated());
  EXPECT_EQ(sample_.Backup(), sample_.BackedUp());
  EXPECT_EQ(ReadFile(app + "_UPDNEW/versao.txt"), "247\r\n");

  const std::string cwd = InstalledUpdater::Recorded(sample_.working_folder());
  const std::string folder = InstalledUpdater::Recorded(app);
  std::vector<Launch> expected = {
      {"NET", cwd, {"STOP", "svcVexaUpdate"}},
      // The service program's file stops the service before it is replaced. No TASKKILL: the
      // running product was ended before the first file, so when each file's turn comes no
      // process bears its name (ApplyUpdateTest shows the launch for one that does).
      {"NET", cwd, {"STOP", "svcVexaUpdate"}},
      {"Vexa.exe", folder, {"/UPDATE"}},
  };
  for (const Launch& launch : testing_support::ServiceSequenceLaunches(cwd, folder)) expected.push_back(launch);
  EXPECT_EQ(testing_support::WaitForLaunches(sample_.launch_record(), expected.size()), expected);
  EXPECT_EQ(sample_.ReportsReceived(), 0);
  for (const auto& entry : std::filesystem::directory_iterator(app)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("_update")) << "run log written: " << entry.path();
  }
}

// On a terminal each stage text is followed by a line redrawn in place ("\r" and the new text)
// while its step runs; the stage texts themselves are those of a run into a log or a pipe.
TEST_F(FullUpdateProcessTest, OnATerminalEachStepShowsALiveLineBelowItsStageText) {
  const auto result = testing_support::RunProgramOnTerminal({sample_.updater(), "--run", "full"},
                                                            sample_.working_folder(), sample_.RunEnvironment());
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(sample_.Installation(), sample_.Updated());

  // Lines that start with "\r" are live lines; what a person sees of one is its last drawing.
  std::string texts;
  std::vector<std::string> seen;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with('\r')) texts += line + "\n";
    seen.push_back(line.substr(line.rfind('\r') == std::string::npos ? 0 : line.rfind('\r') + 1));
  }
  EXPECT_EQ(texts, kStages);
  const std::size_t backed_up = sample_.BackedUp().size();
  std::size_t packaged = 0;  // the extracted files stay in place after the run
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(sample_.program_folder() + "_UPDTMP/Atualiza_Vexa")) {
    if (entry.is_regular_file()) ++packaged;
  }
  const std::vector<std::pair<std::string, std::string>> after = {
      {"Aviso: o pacote não tem assinatura publicada", R"(  \d+\.\d MiB of \d+\.\d MiB(, .*)?)"},
      {"Extraindo arquivos aguarde...", "  " + std::to_string(packaged) + " files extracted"},
      {"Criando backup aguarde...", "  file " + std::to_string(backed_up) + " of " + std::to_string(backed_up)},
      {"Atualizando aguarde...", "  file " + std::to_string(packaged) + " of " + std::to_string(packaged)},
  };
  for (const auto& [stage, live] : after) {
    std::size_t i = 0;
    while (i < seen.size() && !seen[i].starts_with(stage)) ++i;
    ASSERT_LT(i + 1, seen.size()) << stage << "\n" << result.out;
    EXPECT_TRUE(std::regex_match(seen[i + 1], std::regex(live))) << stage << ": \"" << seen[i + 1] << "\"";
  }
}

TEST_F(FullUpdateProcessTest, AnUpdaterKilledWhileReplacingFilesCompletesTheInstallationWhenStartedAgain) {
  // Killed as the service program's turn comes (the service's stop, the run's second launch): the
  // files before it are in place, the rest not.
  const auto killed = RunUpdate({{"VEXA_LAUNCH_KILL_PARENT_AT", "2"}});
  EXPECT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
  auto halfway = sample_.Original();
  halfway["SALVA.exe"] = "salva 2.4.7 at the top";
  halfway["Vexa.exe"] = "<stand-in>";
  halfway["VexaUpdate.bat"] = sample_.BatchFile();
  EXPECT_EQ(sample_.Installation(), halfway) << "nothing half-written, nothing missing";

  std::filesystem::remove(sample_.launch_record());
  const auto again = RunUpdate();
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, kStages);
  // The killed run's replacement was first rolled back, which the run log tells.
  auto installed = sample_.Installation();
  const auto log = std::find_if(installed.begin(), installed.end(),
                                [](const auto& file) { return file.first.starts_with("_update"); });
  ASSERT_NE(log, installed.end());
  EXPECT_NE(log->second.find(">>Falha(19) RecuperaAtualizacao\r\n"), std::string::npos) << log->second;
  installed.erase(log);
  EXPECT_EQ(installed, sample_.Updated());
  // The service's stop twice (the run's and the service program's file), the script and the eight
  // of the service sequence: no process bears a package file's name, so no TASKKILL for one.
  const auto launches = testing_support::WaitForLaunches(sample_.launch_record(), 11);
  ASSERT_EQ(launches.size(), 11u);
  EXPECT_EQ(launches.back(), (Launch{"SALVA.exe", sample_.program_folder() + "Salva_Center", {}}));
  EXPECT_EQ(sample_.ReportsReceived(), 0);
}

}  // namespace

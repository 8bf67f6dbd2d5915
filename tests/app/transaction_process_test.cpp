// The file replacement as a transaction, by the program as a process over the sample
// installation: a failure in the middle, a kill in the middle, kills at each phase of the
// journal, and an administrator's rollback after a completed update.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "engine/apply/replacement_journal.h"
#include "tests/fixtures/immutable_file.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/sample_update.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;

const char* const kStages = testing_support::kSampleUpdateStages;

class TransactionProcessTest : public ::testing::Test {
 protected:
  testing_support::ProgramResult Run(const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env = {}) {
    return sample_.Run(args, env);
  }
  testing_support::ProgramResult RunUpdate(const std::map<std::string, std::string>& env = {}) {
    return Run({"--run", "full"}, env);
  }
  std::string RunLog() const { return testing_support::TodaysRunLog(sample_.program_folder()); }
  // The installation without the run log, which the failures write into it.
  std::map<std::string, std::string> Installed() const {
    auto files = sample_.Installation();
    files.erase(testing_support::TodaysRunLogName());
    return files;
  }
  // Whatever the journal on disk claims holds on the disk: each kept version is the file's
  // version before the run (`before`), and once all files are said to be in place, they are.
  void ExpectJournalNotAheadOfTheFiles(const std::map<std::string, std::string>& before, const std::string& when) {
    const engine::ReplacementJournal journal(sample_.program_folder());
    const auto kept_versions = journal.KeptVersions();
    EXPECT_FALSE(kept_versions.empty()) << when;
    for (const auto& [installed, kept] : kept_versions) {
      const std::string relative = installed.substr(sample_.program_folder().size());
      ASSERT_TRUE(fs::exists(kept)) << when << ": " << relative;
      ASSERT_EQ(before.count(relative), 1u) << when << ": " << relative;
      EXPECT_EQ(sample_.Described(kept), before.at(relative)) << when << ": " << relative;
    }
    const engine::JournalState state = journal.State();
    EXPECT_NE(state, engine::JournalState::kNone) << when;
    if (state == engine::JournalState::kReplaced || state == engine::JournalState::kScriptStarted) {
      EXPECT_EQ(Installed(), sample_.Updated()) << when;
    }
  }

  testing_support::SampleUpdate sample_;
};

// "VexaUpdatesvc.exe" comes after the updater's batch file, "SALVA.exe" and "Vexa.exe" have been
// replaced, and before "modulos/fiscal.dll" is added.
TEST_F(TransactionProcessTest, AFailureInTheMiddleLeavesEveryInstalledFileAsItWasAndExitsWithFour) {
  testing_support::ProgramResult result;
  {
    testing_support::ImmutableFile held(sample_.program_folder() + "VexaUpdatesvc.exe");
    if (!held.set()) GTEST_SKIP() << "this file system cannot make a file immutable (chattr +i failed)";
    result = RunUpdate();
  }
  EXPECT_EQ(result.exit_code, 4) << result.err;
  EXPECT_EQ(result.out, kStages) << "the rest of the run goes on";
  // The old "Vexa.exe", put back, is the stand-in that is /bin/sleep, which complains of "/UPDATE" first.
  EXPECT_TRUE(result.err.ends_with(
      "VexaUpdate: the run reached its end, but these steps failed: replacement (see the run log)\n"
      "VexaUpdate: the file replacement failed and the installation was put back as it was\n"))
      << result.err;
  EXPECT_EQ(Installed(), sample_.Original()) << "every file as before, no new file, no batch file";
  EXPECT_EQ(sample_.ReportsReceived(), 1) << "the report Atualizar02";
  const std::string log = RunLog();
  const std::size_t failure = log.find(">>Falha(09) Atualizar03\r\nFalha CopyFileAux\r\n");
  const std::size_t put_back = log.find(
      ">>Falha(18) Atualizar04\r\nA instalação foi reposta na versão anterior: 10 arquivo(s) de volta, 1 arquivo(s) "
      "novo(s) removido(s)\r\n");
  EXPECT_NE(failure, std::string::npos) << log;
  EXPECT_NE(put_back, std::string::npos) << log;
  EXPECT_LT(failure, put_back) << log;
}

TEST_F(TransactionProcessTest, KilledInTheSecondPassItRollsBackAtTheNextStartBeforeTheDownload) {
  // The run's second launch is the service program's stop, made as its file comes in the second
  // pass (no other package file's name is borne by a running process, so nothing else is launched).
  std::filesystem::remove(sample_.launch_record());
  const auto killed = RunUpdate({{"VEXA_LAUNCH_KILL_PARENT_AT", "2"}});
  ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
  ASSERT_NE(Installed(), sample_.Original()) << "killed halfway";

  // The publishing server down: the next run stops at the download, the installation old again.
  const std::string settings_path = sample_.program_folder() + "VexaUpdate.ini";
  const std::string settings = ReadFile(settings_path);
  WriteFile(settings_path, "[Remote]\nUrlDirectory=http://127.0.0.1:" +
                               std::to_string(testing_support::RefusedLoopbackPort()) + "/\n");
  const auto down = RunUpdate();
  EXPECT_EQ(down.exit_code, 1) << down.err;
  WriteFile(settings_path, settings);
  EXPECT_EQ(Installed(), sample_.Original());
  EXPECT_EQ(sample_.Backup(), sample_.BackedUp()) << "the backup holds the old versions";
  EXPECT_NE(RunLog().find(">>Falha(19) RecuperaAtualizacao\r\nUma atualização interrompida foi desfeita\r\n"),
            std::string::npos)
      << RunLog();

  // Started again with the server up, it completes, and the backup it makes is of the old versions.
  const auto again = RunUpdate();
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, kStages);
  EXPECT_EQ(Installed(), sample_.Updated());
  EXPECT_EQ(sample_.Backup(), sample_.BackedUp());
}

// Killed at each phase of the journal that a launch marks: in the middle of the second pass (the
// service program's stop, the run's second launch), once the script has started and at the end of
// the service steps.
// A kill is the nearest a test gets to a power cut here: what the journal claims must already be on
// the disk at every one of these points. Each case ends with an administrator's rollback, which
// gives back the versions the completing run found.
// Asked to end in the middle of the second pass (the service program's stop, the run's second
// launch, signals the run): a user's Ctrl+C, a closed terminal or a stopping system. The
// replacement completes first, then the program ends by that signal, before the post-update script.
TEST_F(TransactionProcessTest, AskedToEndInTheSecondPassItFinishesTheReplacementFirst) {
  struct Case {
    const char* name;
    int signal;
  };
  for (const Case& c : {Case{"SIGINT", SIGINT}, Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}}) {
    testing_support::SampleUpdate sample;
    std::filesystem::remove(sample.launch_record());
    const auto ended = sample.Run({"--run", "full"}, {{"VEXA_LAUNCH_KILL_PARENT_AT", "2"},
                                                      {"VEXA_LAUNCH_KILL_SIGNAL", std::to_string(c.signal)}});
    EXPECT_EQ(ended.exit_code, 128 + c.signal) << c.name << ": " << ended.err;
    auto installed = sample.Installation();
    installed.erase(testing_support::TodaysRunLogName());
    EXPECT_EQ(installed, sample.Updated()) << c.name << ": every file placed";
    EXPECT_EQ(engine::ReplacementJournal(sample.program_folder()).State(), engine::JournalState::kReplaced) << c.name;
    EXPECT_EQ(ReadFile(sample.launch_record()).find("/UPDATE"), std::string::npos) << c.name << ": no script";
  }
}

TEST_F(TransactionProcessTest, KilledAtAnyPhaseTheJournalNeverClaimsMoreThanTheFilesHold) {
  struct Case {
    const char* how;  // the stand-in's setting that kills the run
    const char* kill_on;
    bool rolled_back_at_restart;
  };
  const Case cases[] = {{"VEXA_LAUNCH_KILL_PARENT_AT", "2", true},
                        {"VEXA_LAUNCH_KILL_PARENT_ON", "/UPDATE", false},
                        {"VEXA_LAUNCH_KILL_PARENT_ON", "START", false}};
  for (const Case& c : cases) {
    const auto before = Installed();
    std::filesystem::remove(sample_.launch_record());
    const auto killed = RunUpdate({{c.how, c.kill_on}});
    ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << c.kill_on << killed.err;
    ExpectJournalNotAheadOfTheFiles(before, c.kill_on);
    const std::size_t log_before = RunLog().size();

    const auto again = RunUpdate();
    EXPECT_EQ(again.exit_code, 0) << c.kill_on << again.err;
    EXPECT_EQ(Installed(), sample_.Updated()) << c.kill_on;
    EXPECT_EQ(RunLog().find("Falha(19) RecuperaAtualizacao", log_before) != std::string::npos, c.rolled_back_at_restart)
        << c.kill_on;

    const auto back = Run({"--rollback"});
    ASSERT_EQ(back.exit_code, 0) << c.kill_on << back.err;
    auto expected = c.rolled_back_at_restart ? before : sample_.Updated();
    expected.erase("VexaUpdate.bat");  // every run deletes it first
    auto installed = Installed();
    installed.erase("VexaUpdate.bat");
    EXPECT_EQ(installed, expected) << c.kill_on;
  }
}

TEST_F(TransactionProcessTest, RollbackAfterACompletedUpdateRestoresThePreviousFiles) {
  const auto none = Run({"--rollback"});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.err,
            "VexaUpdate: nothing to roll back: no update journal in " + sample_.program_folder() + "_UPDJRN/\n");

  const auto update = RunUpdate();
  ASSERT_EQ(update.exit_code, 0) << update.err;
  ASSERT_EQ(Installed(), sample_.Updated());

  const auto back = Run({"--rollback"});
  EXPECT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(back.out,
            "A instalação foi reposta na versão anterior: 10 arquivo(s) de volta, 2 arquivo(s) novo(s) removido(s)\n");
  EXPECT_EQ(Installed(), sample_.Original()) << "obsolete programs back, new files and the batch file gone";
  EXPECT_EQ(Run({"--rollback"}).exit_code, 2) << "the journal is used up";
}

}  // namespace

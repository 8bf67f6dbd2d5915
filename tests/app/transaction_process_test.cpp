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
#include "engine/apply/rollback_text.h"
#include "engine/run_lock.h"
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
// A run killed halfway leaves "Vexa.exe" new; held so that nothing can replace it, the next run's
// recovery cannot give it its kept version back, and says so with exit code 5.
TEST_F(TransactionProcessTest, ARollbackThatCannotPutEveryFileBackExitsWithFive) {
  std::filesystem::remove(sample_.launch_record());
  const auto killed = RunUpdate({{"VEXA_LAUNCH_KILL_PARENT_AT", "2"}});
  ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
  ASSERT_NE(sample_.Described(sample_.program_folder() + "Vexa.exe"), sample_.Original().at("Vexa.exe"));
  testing_support::ProgramResult result;
  {
    testing_support::ImmutableFile held(sample_.program_folder() + "Vexa.exe");
    if (!held.set()) GTEST_SKIP() << "this file system cannot make a file immutable (chattr +i failed)";
    result = RunUpdate();
  }
  EXPECT_EQ(result.exit_code, 5) << result.err;
  EXPECT_TRUE(result.err.ends_with("VexaUpdate: a rollback could not put every file back; the run log names them\n"))
      << result.err;
  EXPECT_NE(RunLog().find(">>Falha(19) RecuperaAtualizacao\r\n"), std::string::npos) << RunLog();
  EXPECT_NE(RunLog().find(sample_.program_folder() + "Vexa.exe"), std::string::npos) << "named in the run log";
  // The same run's new update did not start over the journal, whose kept versions are the only
  // copies of what the installation was: once nothing holds the file, an administrator's rollback
  // gives it back whole.
  const auto rolled_back = Run({"--rollback"});
  EXPECT_EQ(rolled_back.exit_code, 0) << rolled_back.err;
  EXPECT_EQ(Installed(), sample_.Original());
}

// "--rollback" while another updater holds the folder: it waits for nobody and touches nothing.
TEST_F(TransactionProcessTest, RollbackWhileAnotherUpdaterHoldsTheFolderTouchesNothing) {
  ASSERT_EQ(RunUpdate().exit_code, 0);
  const auto updated = Installed();
  const auto journal = sample_.Described(sample_.program_folder() + "_UPDJRN/diario.txt");
  {
    const engine::RunLock other(sample_.program_folder());
    ASSERT_FALSE(other.HeldByAnother());
    const auto refused = Run({"--rollback"});
    EXPECT_EQ(refused.exit_code, 75);
    EXPECT_EQ(refused.err, "VexaUpdate: another update is running in this folder\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Installed(), updated);
    EXPECT_EQ(sample_.Described(sample_.program_folder() + "_UPDJRN/diario.txt"), journal);
  }
  EXPECT_EQ(Run({"--rollback"}).exit_code, 0) << "once the folder is free";
  EXPECT_EQ(Installed(), sample_.Original());
}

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

// A journal that cannot be read whole is a failure: nothing is put back or discarded, the kept
// versions stay, the run log names the record and the line, and the exit code is 5, for the
// administrator's rollback, the recovery at the start of a run and a full run alike.
TEST_F(TransactionProcessTest, ADamagedJournalIsAFailureThatKeepsTheKeptVersions) {
  const auto update = RunUpdate();
  ASSERT_EQ(update.exit_code, 0) << update.err;
  const std::string record = sample_.program_folder() + "_UPDJRN/diario.txt";
  const std::string kept_folder = sample_.program_folder() + "_UPDJRN/guardados";
  const std::string whole = ReadFile(record);
  const auto kept_count = [&] { return std::distance(fs::directory_iterator(kept_folder), fs::directory_iterator()); };
  const auto kept_before = kept_count();
  ASSERT_GT(kept_before, 0);
  const std::size_t second_line = whole.find("\r\n") + 2;
  struct Case {
    std::string name;
    std::string text;
    std::string names;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"an unknown kind",
       whole.substr(0, second_line) + "Z\tVexa.exe\r\n" + whole.substr(second_line),
       record + ", linha 2: tipo de linha desconhecido",
       {"--rollback"}},
      {"a path above the program folder",
       whole.substr(0, second_line) + "N\t?\t?\t../../fora\r\n" + whole.substr(second_line),
       record + ", linha 2: caminho recusado",
       {"--rollback"}},
      {"cut in the middle of a line",
       whole.substr(0, second_line + 12),
       record + ", linha 2: arquivo cortado",
       {"--rollback"}},
      {"cut, at the next quick run",
       whole.substr(0, second_line + 12),
       record + ", linha 2: arquivo cortado",
       {"--run", "quick"}},
      {"cut, at the next full run",
       whole.substr(0, second_line + 12),
       record + ", linha 2: arquivo cortado",
       {"--run", "full"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(record, c.text);
    const std::size_t log_before = RunLog().size();
    const auto run = Run(c.args);
    EXPECT_EQ(run.exit_code, 5) << run.out << run.err;
    const std::string damage = "O diário da atualização está danificado e não pôde ser lido por inteiro (" + c.names +
                               "); nada foi reposto nem removido, e as versões guardadas foram mantidas";
    const std::string log = RunLog().substr(log_before);
    if (c.args[0] == "--rollback") {
      EXPECT_EQ(run.err, "VexaUpdate: " + damage + "\n");
      EXPECT_EQ(run.out, "");
      EXPECT_NE(log.find(">>Falha(21) ReverteAtualizacao\r\n" + damage + "\r\n"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(">>Falha(19) RecuperaAtualizacao\r\n" + damage + "\r\n"), std::string::npos) << log;
      EXPECT_EQ(log.find("Uma atualização interrompida foi desfeita"), std::string::npos) << log;
      EXPECT_TRUE(run.err.ends_with("VexaUpdate: a rollback could not put every file back; the run log names them\n"))
          << run.err;
    }
    // (Every run but the rollback deletes the batch file first.)
    auto installed = Installed();
    auto updated = sample_.Updated();
    installed.erase("VexaUpdate.bat");
    updated.erase("VexaUpdate.bat");
    EXPECT_EQ(installed, updated) << "no installed file touched";
    EXPECT_EQ(ReadFile(record), c.text) << "the record stays as found";
    EXPECT_EQ(kept_count(), kept_before) << "every kept version stays";
  }
  // Mended by hand, the journal rolls back as before.
  WriteFile(record, whole);
  const auto back = Run({"--rollback"});
  EXPECT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(Installed(), sample_.Original());
}

// Killed halfway through the replacement, then days of work: the product wrote a file the update
// had placed. The recovery at the next start puts every other file back, leaves that one as the
// product wrote it, names it in the run log, and counts as done (exit 0).
TEST_F(TransactionProcessTest, TheRecoveryLeavesAFileTheProductChangedSinceAndNamesIt) {
  std::filesystem::remove(sample_.launch_record());
  const auto killed = RunUpdate({{"VEXA_LAUNCH_KILL_PARENT_AT", "2"}});
  ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
  ASSERT_EQ(ReadFile(sample_.program_folder() + "SALVA.exe"), "salva 2.4.7 at the top") << "placed before the kill";
  WriteFile(sample_.program_folder() + "SALVA.exe", "settings the product wrote since");

  const auto quick = Run({"--run", "quick"});
  EXPECT_EQ(quick.exit_code, 0) << quick.err;
  auto expected = sample_.Original();
  expected["SALVA.exe"] = "settings the product wrote since";
  EXPECT_EQ(Installed(), expected);
  const std::string log = RunLog();
  EXPECT_NE(log.find(">>Falha(19) RecuperaAtualizacao\r\nUma atualização interrompida foi desfeita\r\n"
                     "A instalação foi reposta na versão anterior: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(std::string(engine::kChangedSinceLeft) + "\r\n" + sample_.program_folder() + "SALVA.exe\r\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(fs::exists(sample_.program_folder() + "_UPDJRN/diario.txt")) << "done: the journal is discarded";
}

}  // namespace

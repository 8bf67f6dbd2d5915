// Applying an extracted package to a real program folder, with recording stand-ins for "NET" and
// "TASKKILL" on PATH and a loopback error collector.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "engine/apply/replacement_journal.h"
#include "engine/apply/rollback_text.h"
#include "engine/dtm_update.h"
#include "tests/fixtures/batch_file_text.h"
#include "tests/fixtures/file_size_limit.h"
#include "tests/fixtures/immutable_file.h"
#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/reporting_engine_fixture.h"
#include "tests/fixtures/running_program.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::FileSizeLimit;
using testing_support::ImmutableFile;
using testing_support::ReadFile;
using testing_support::RecordingBar;
using testing_support::ScopedVariable;
using testing_support::WriteFile;
namespace fs = std::filesystem;

const char* const kObsolete[] = {"VexaFileClient.exe", "VexaFileServer.exe", "QLM.EXE",
                                 "cfgmon.exe",         "VexaQr.exe",         "SALVA.exe"};

class ApplyUpdateTest : public testing_support::ReportingEngineFixture {
 protected:
  ApplyUpdateTest() {
    for (const char* command : {"NET", "TASKKILL"}) testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, bin_ + command);
  }

  void Package(const std::string& relative, const std::string& content) {
    WriteFile(engine_.sPastaTemp + "Atualiza_Vexa/" + relative, content);
  }
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    for (const auto& l : testing_support::ReadLaunches(record_)) {
      std::string line = l.name;
      for (const std::string& a : l.args) line += " " + a;
      out.push_back(line);
    }
    return out;
  }

  std::string bin_ = root_.path() + "bin/";
  std::string record_ = root_.path() + "launches.txt";
  ScopedVariable launch_record_{"VEXA_LAUNCH_RECORD", record_};
  ScopedVariable path_{"PATH", bin_ + ":" + std::getenv("PATH")};
};

TEST_F(ApplyUpdateTest, EveryFileIsReplacedTheUpdaterHandedToTheBatchFileAndTheObsoleteOnesRemoved) {
  for (const char* name : kObsolete) WriteFile(app_ + name, "obsolete");
  WriteFile(app_ + "Vexa.exe", "old program");
  WriteFile(app_ + "VexaUpdate.exe", "old updater");
  WriteFile(app_ + "VexaUpdatesvc.exe", "old service");
  Package("Vexa.exe", "new program");
  Package("VexaUpdate.exe", "new updater");
  Package("VexaUpdatesvc.exe", "new service");
  Package("SALVA.exe", "new backup tool");
  Package("sub/modulo.dll", "new library");
  RecordingBar bar;
  engine_.SetRunMode(engine::RunMode::kWindow, &bar);

  EXPECT_TRUE(engine_.Atualizar());

  EXPECT_EQ(ReadFile(app_ + "Vexa.exe"), "new program");
  EXPECT_EQ(ReadFile(app_ + "VexaUpdatesvc.exe"), "new service");
  EXPECT_EQ(ReadFile(app_ + "sub/modulo.dll"), "new library");
  EXPECT_EQ(ReadFile(app_ + "VexaUpdate.exe"), "old updater") << "the running updater is left alone";
  for (const char* name : kObsolete) EXPECT_FALSE(fs::exists(app_ + name)) << name;
  const std::string source = engine_.sPastaTemp + "Atualiza_Vexa/VexaUpdate.exe";
  const std::string target = app_ + "VexaUpdate.exe";
  EXPECT_EQ(ReadFile(app_ + "VexaUpdate.bat"), testing_support::BatchFileText("VexaUpdate.exe", source, target));
  // No process bears any of the names: the service's stop is the only launch.
  EXPECT_EQ(Commands(), std::vector<std::string>{"NET STOP svcVexaUpdate"});
  EXPECT_EQ(bar.max, 5);
  EXPECT_EQ(std::vector<int>(bar.positions.end() - 5, bar.positions.end()), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(RunLog(), "");
}

TEST_F(ApplyUpdateTest, AnEmptyPackageIsFalseWithoutAWordAndTouchesNothing) {
  for (const char* name : kObsolete) WriteFile(app_ + name, "obsolete");
  EXPECT_FALSE(engine_.Atualizar());
  for (const char* name : kObsolete) EXPECT_TRUE(fs::exists(app_ + name)) << name;
  EXPECT_TRUE(Commands().empty());
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(RunLog(), "");
}

// With the transaction turned off ([Apply] Transaction=0) files applied before a stop stay
// applied; with it (the default) a stop puts every file back.
TEST_F(ApplyUpdateTest, AFileThatRefusesReplacementStaysWholeAndStopsTheWorkUnlessTolerated) {
  struct Case {
    const char* refusing;
    bool transaction;
    bool stops;
  };
  const Case cases[] = {{"b.exe", false, true}, {"b.dll", false, false}, {"b.exe", true, true}, {"b.dll", true, false}};
  for (const Case& c : cases) {
    const std::string name = std::string(c.refusing) + (c.transaction ? " in a transaction" : " plain");
    config::Settings settings = Settings();
    settings.transaction = c.transaction;
    engine::TdtmUpdate engine(host_, settings, app_);
    Stub(engine);
    const std::size_t reports_before = Reports().size();
    const std::size_t log_before = RunLogMessages().size();
    fs::remove_all(engine.sPastaTemp + "Atualiza_Vexa");
    for (const char* file : {"a.exe", c.refusing, "c.exe"}) {
      WriteFile(app_ + file, std::string("old ") + file);
      Package(file, std::string("new ") + file);
    }
    bool result = false;
    {
      ImmutableFile lock(app_ + c.refusing);
      if (!lock.set()) GTEST_SKIP() << "this file system cannot make a file immutable (chattr +i failed)";
      result = engine.Atualizar();
    }
    EXPECT_EQ(result, !c.stops) << name;
    const bool rolled_back = c.stops && c.transaction;
    EXPECT_EQ(ReadFile(app_ + "a.exe"), rolled_back ? "old a.exe" : "new a.exe") << name;
    EXPECT_EQ(ReadFile(app_ + c.refusing), std::string("old ") + c.refusing) << "the refusing file stays whole";
    EXPECT_EQ(ReadFile(app_ + "c.exe"), c.stops ? "old c.exe" : "new c.exe") << name;
    EXPECT_EQ(engine.Rollbacks(), rolled_back ? engine::RollbackResult::kDone : engine::RollbackResult::kNone) << name;
    const auto reports = Reports();
    ASSERT_EQ(reports.size() - reports_before, c.stops ? 1u : 0u) << name;
    const std::vector<std::string> log = RunLogMessages();
    std::vector<std::string> expected;
    if (c.stops) {
      EXPECT_EQ(reports.back().at("operacao"), "Atualizar02");
      const std::string message = reports.back().at("erro").substr(0, reports.back().at("erro").find("\r\nCGC:"));
      EXPECT_TRUE(message.starts_with("Falha CopyFileAux\r\n")) << message;
      expected.push_back("Falha(09) Atualizar03\r\n" + message);
    }
    if (rolled_back) {
      expected.push_back(
          "Falha(18) Atualizar04\r\nA instalação foi reposta na versão anterior: 3 arquivo(s) de volta, 0 arquivo(s) "
          "novo(s) removido(s)");
    }
    std::vector<std::string> added(log.begin() + static_cast<std::ptrdiff_t>(log_before), log.end());
    if (!c.stops) {
      // The tolerated file keeps its old version, and the run log names it.
      ASSERT_EQ(added.size(), 1u) << name;
      EXPECT_TRUE(added[0].starts_with("Falha(23) Atualizar05\r\n\"" + app_ + c.refusing + "\" keeps its old version"))
          << added[0];
      added.clear();
    }
    EXPECT_EQ(added, expected) << name;
  }
}

// Windows names are the same in any letter case: a package that names the updater in capitals
// still names the running updater, which only the batch file may replace.
TEST_F(ApplyUpdateTest, TheUpdaterNamedInOtherLetterCaseIsLeftToTheBatchFile) {
  WriteFile(app_ + "VexaUpdate.exe", "old updater");
  Package("VEXAUPDATE.EXE", "new updater");
  Package("Vexa.exe", "new program");

  EXPECT_TRUE(engine_.Atualizar());

  EXPECT_EQ(ReadFile(app_ + "VexaUpdate.exe"), "old updater");
  EXPECT_FALSE(fs::exists(app_ + "VEXAUPDATE.EXE")) << "the updater was copied under the package's name";
  EXPECT_TRUE(Commands().empty()) << "no process bears either name: nothing to end, the updater least of all";
  // Named as the package names it, which on Windows is the running updater's own name.
  EXPECT_EQ(ReadFile(app_ + "VEXAUPDATE.bat"),
            testing_support::BatchFileText("VEXAUPDATE.EXE", engine_.sPastaTemp + "Atualiza_Vexa/VEXAUPDATE.EXE",
                                           app_ + "VEXAUPDATE.EXE"));
  EXPECT_EQ(ReadFile(app_ + "Vexa.exe"), "new program");
}

// TASKKILL is launched for a file only when a process bears its name as the file's turn comes: a
// program started while the update runs (a user opening the product again) after the first pass
// ended the others is still ended, with TASKKILL and by the update itself; names that no process
// bears cost no launch.
TEST_F(ApplyUpdateTest, TaskkillOnlyForANameARunningProcessBearsAsItsFileComes) {
  const std::string product = root_.path() + "elsewhere/Vexa.exe";
  testing_support::CopyExecutable("/bin/sleep", product);
  WriteFile(app_ + "dados.dat", "old data");
  WriteFile(app_ + "bin/Vexa.exe", "old program");
  Package("dados.dat", "new data");  // a folder's files come before its sub-folders'
  Package("bin/Vexa.exe", "new program");
  RecordingBar bar;
  engine_.SetRunMode(engine::RunMode::kWindow, &bar);
  std::unique_ptr<testing_support::RunningProgram> running;
  host_.on_pump = [&] {
    // The first file is in place: the second one's program starts now.
    if (!running && ReadFile(app_ + "dados.dat") == "new data") {
      running = std::make_unique<testing_support::RunningProgram>(product, "600");
    }
  };

  EXPECT_TRUE(engine_.Atualizar());

  ASSERT_TRUE(running && running->started());
  EXPECT_TRUE(running->Ended()) << "the program was ended before its file was replaced";
  EXPECT_EQ(Commands(), std::vector<std::string>{"TASKKILL /F /IM Vexa.exe /T"});
  EXPECT_EQ(ReadFile(app_ + "bin/Vexa.exe"), "new program");
  EXPECT_EQ(ReadFile(app_ + "dados.dat"), "new data");
}

// Run by the console companion, a package that carries the window program (and the other way
// round) ends no updater by name: not another installation's, which bears the same name; only one
// running from this program folder, whose file is replaced.
TEST_F(ApplyUpdateTest, TheUpdatersTwinNameEndsOnlyTheOneRunningFromThisFolder) {
  for (const auto& [own, twin] :
       {std::pair{"VexaUpdate.com", "VexaUpdate.exe"}, std::pair{"VexaUpdate.exe", "VexaUpdate.com"}}) {
    SCOPED_TRACE(own);
    fs::remove(record_);
    engine_.services().program_path = app_ + own;
    const std::string here = app_ + twin;
    const std::string other_installation = root_.path() + "OUTRA/" + twin;
    testing_support::CopyExecutable("/bin/sleep", here);
    testing_support::CopyExecutable("/bin/sleep", other_installation);
    Package(twin, std::string("new ") + twin);
    testing_support::RunningProgram running_here(here, "600");
    testing_support::RunningProgram running_elsewhere(other_installation, "600");
    ASSERT_TRUE(running_here.started() && running_elsewhere.started());

    EXPECT_TRUE(engine_.Atualizar());

    EXPECT_TRUE(running_here.Ended()) << "the one whose file is replaced, in this folder";
    EXPECT_TRUE(running_elsewhere.StillRunning()) << "another installation's updater was ended";
    EXPECT_TRUE(Commands().empty()) << "a TASKKILL by name ends every installation's updater";
    EXPECT_EQ(ReadFile(here), std::string("new ") + twin);
    fs::remove(engine_.sPastaTemp + "Atualiza_Vexa/" + twin);
  }
}

// A replacement cut off halfway, as a disk that fills up cuts it: the installed file stays whole,
// nothing half-written is left beside it, and the failure is reported and logged.
TEST_F(ApplyUpdateTest, AReplacementCutShortLeavesTheInstalledFileWholeAndIsReported) {
  WriteFile(app_ + "Vexa.exe", "old program");
  Package("Vexa.exe", std::string(256 * 1024, 'n'));
  bool result = true;
  {
    FileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.set());
    result = engine_.Atualizar();
  }
  EXPECT_FALSE(result);
  EXPECT_EQ(ReadFile(app_ + "Vexa.exe"), "old program");
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(app_)) {
    const std::string name = e.path().filename();
    if (e.is_regular_file() && !name.starts_with("_update")) beside.push_back(name);
  }
  EXPECT_EQ(beside, std::vector<std::string>{"Vexa.exe"}) << "no half-written file beside the installed one";
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].at("operacao"), "Atualizar02");
  const std::string message = reports[0].at("erro").substr(0, reports[0].at("erro").find("\r\nCGC:"));
  EXPECT_TRUE(message.starts_with("Falha CopyFileAux\r\nUnable to copy \"" + engine_.sPastaTemp +
                                  "Atualiza_Vexa/Vexa.exe\" to \"" + app_ + "Vexa.exe\": "))
      << message;
  EXPECT_EQ(RunLogMessages(),
            (std::vector<std::string>{"Falha(09) Atualizar03\r\n" + message,
                                      "Falha(18) Atualizar04\r\nA instalação foi reposta na versão "
                                      "anterior: 1 arquivo(s) de volta, 0 arquivo(s) novo(s) removido(s)"}));
  EXPECT_EQ(pauses_.size(), 10u) << "tried eleven times, as for a held file";
}

// The package's files in the catalogue's order: the program, the updater (left to a batch
// file), a new library in new folders, and an installed program that refuses to be replaced.
TEST_F(ApplyUpdateTest, AStopInTheMiddleGivesEveryFileBackRemovesWhatItAddedAndLeavesTheObsoleteOnes) {
  for (const char* name : kObsolete) WriteFile(app_ + name, "obsolete");
  WriteFile(app_ + "Vexa.exe", "old program");
  WriteFile(app_ + "VexaUpdate.exe", "old updater");
  WriteFile(app_ + "zz/b.exe", "old b");
  Package("Vexa.exe", "new program");
  Package("VexaUpdate.exe", "new updater");
  Package("novos/sub/modulo.dll", "new library");
  Package("zz/b.exe", "new b");
  {
    ImmutableFile lock(app_ + "zz/b.exe");
    if (!lock.set()) GTEST_SKIP() << "this file system cannot make a file immutable (chattr +i failed)";
    EXPECT_FALSE(engine_.Atualizar());
  }
  EXPECT_EQ(ReadFile(app_ + "Vexa.exe"), "old program");
  EXPECT_EQ(ReadFile(app_ + "VexaUpdate.exe"), "old updater");
  EXPECT_EQ(ReadFile(app_ + "zz/b.exe"), "old b");
  EXPECT_FALSE(fs::exists(app_ + "VexaUpdate.bat")) << "the batch file for the updater goes too";
  EXPECT_FALSE(fs::exists(app_ + "novos")) << "the new file and the folders it made are gone";
  for (const char* name : kObsolete) EXPECT_EQ(ReadFile(app_ + name), "obsolete") << name;
  EXPECT_EQ(engine_.Rollbacks(), engine::RollbackResult::kDone);
  const std::vector<std::string> log = RunLogMessages();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].starts_with("Falha(09) Atualizar03\r\nFalha CopyFileAux\r\n")) << log[0];
  EXPECT_EQ(log[1],
            "Falha(18) Atualizar04\r\nA instalação foi reposta na versão anterior: 8 arquivo(s) de volta, 2 arquivo(s) "
            "novo(s) removido(s)");
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(engine::ReplacementJournal(app_).State(), engine::JournalState::kNone);
}

// A file system of its own mounted on a sub-folder, as a network share or another disk is on a
// customer's server: no name moves across to it (EXDEV).
class MountedFolder {
 public:
  explicit MountedFolder(const std::string& path) : path_(path) {
    fs::create_directories(path);
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=16m") == 0;
  }
  ~MountedFolder() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  MountedFolder(const MountedFolder&) = delete;
  MountedFolder& operator=(const MountedFolder&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST_F(ApplyUpdateTest, ASubFolderOnAnotherFileSystemIsReplacedAndPutBack) {
  MountedFolder other(app_ + "rede");
  if (!other.mounted()) GTEST_SKIP() << "cannot mount a file system here (needs root)";
  struct stat program_folder {};
  struct stat sub_folder {};
  ASSERT_EQ(::stat(app_.c_str(), &program_folder), 0);
  ASSERT_EQ(::stat((app_ + "rede").c_str(), &sub_folder), 0);
  ASSERT_NE(program_folder.st_dev, sub_folder.st_dev);
  WriteFile(app_ + "rede/modulo.dll", "old library");
  WriteFile(app_ + "rede/Vexa.exe", "old program");
  Package("rede/modulo.dll", "new library");
  Package("rede/Vexa.exe", "new program");
  Package("rede/novo.txt", "new text");

  // Replaced like any other sub-folder's files.
  ASSERT_TRUE(engine_.Atualizar());
  EXPECT_EQ(ReadFile(app_ + "rede/modulo.dll"), "new library");
  EXPECT_EQ(ReadFile(app_ + "rede/Vexa.exe"), "new program");
  EXPECT_EQ(ReadFile(app_ + "rede/novo.txt"), "new text");
  EXPECT_TRUE(RunLogMessages().empty());

  // And put back by a rollback: the kept versions lie in the journal, on the program folder's.
  engine::ReplacementJournal journal(app_);
  const engine::RollbackOutcome r = journal.RollBack();
  EXPECT_TRUE(r.Complete()) << engine::RollbackText(r);
  EXPECT_EQ(r.restored, 2);
  EXPECT_EQ(r.added_removed, 1);
  EXPECT_EQ(ReadFile(app_ + "rede/modulo.dll"), "old library");
  EXPECT_EQ(ReadFile(app_ + "rede/Vexa.exe"), "old program");
  EXPECT_FALSE(fs::exists(app_ + "rede/novo.txt"));
  EXPECT_EQ(engine::ReplacementJournal(app_).State(), engine::JournalState::kNone);
  for (const auto& entry : fs::directory_iterator(app_ + "rede")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("~vexaupd")) << "a copy was left: " << entry.path();
  }
}

TEST_F(ApplyUpdateTest, AFileThatCannotBePutBackIsNamedAndTheJournalStaysForTheNextTry) {
  WriteFile(app_ + "a.exe", "old a");
  WriteFile(app_ + "b.exe", "old b");
  Package("a.exe", "new a");
  Package("b.exe", "new b");
  ASSERT_TRUE(engine_.Atualizar());
  engine::ReplacementJournal journal(app_);
  {
    ImmutableFile lock(app_ + "b.exe");
    if (!lock.set()) GTEST_SKIP() << "this file system cannot make a file immutable (chattr +i failed)";
    const engine::RollbackOutcome r = journal.RollBack();
    EXPECT_EQ(r.not_restored, std::vector<std::string>{app_ + "b.exe"});
    EXPECT_EQ(engine::RollbackText(r),
              "A instalação não pôde ser reposta por inteiro; não voltaram à versão anterior:\r\n" + app_ + "b.exe");
  }
  EXPECT_EQ(ReadFile(app_ + "a.exe"), "old a");
  EXPECT_EQ(ReadFile(app_ + "b.exe"), "new b");
  EXPECT_EQ(journal.State(), engine::JournalState::kReplaced) << "kept for the next try";
  EXPECT_TRUE(journal.RollBack().Complete());
  EXPECT_EQ(ReadFile(app_ + "b.exe"), "old b");
}

// Killed between the replacement and the script, the update is undone by the next start; once
// the script has started (it may have migrated the databases) it is not.
TEST_F(ApplyUpdateTest, TheNextStartUndoesAReplacementWhoseScriptNeverStarted) {
  for (bool script_started : {false, true}) {
    WriteFile(app_ + "Vexa.exe", "old program");
    Package("Vexa.exe", "new program");
    ASSERT_TRUE(engine_.Atualizar());
    if (script_started) engine_.ExecutaScript();
    engine::TdtmUpdate next(host_, Settings(), app_);
    Stub(next);
    next.RecoverInterruptedUpdate();
    EXPECT_EQ(ReadFile(app_ + "Vexa.exe"), script_started ? "new program" : "old program") << script_started;
    EXPECT_EQ(engine::ReplacementJournal(app_).State(),
              script_started ? engine::JournalState::kScriptStarted : engine::JournalState::kNone);
  }
  const std::vector<std::string> log = RunLogMessages();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0],
            "Falha(19) RecuperaAtualizacao\r\nUma atualização interrompida foi desfeita\r\nA instalação foi reposta na "
            "versão anterior: 1 arquivo(s) de volta, 0 arquivo(s) novo(s) removido(s)");
}

TEST_F(ApplyUpdateTest, WithoutTheTransactionNoJournalIsKept) {
  config::Settings settings = Settings();
  settings.transaction = false;
  engine::TdtmUpdate plain(host_, settings, app_);
  Stub(plain);
  WriteFile(app_ + "Vexa.exe", "old program");
  Package("Vexa.exe", "new program");
  EXPECT_TRUE(plain.Atualizar());
  EXPECT_EQ(ReadFile(app_ + "Vexa.exe"), "new program");
  EXPECT_FALSE(fs::exists(app_ + "_UPDJRN"));
}

}  // namespace

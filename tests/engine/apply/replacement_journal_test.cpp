// The replacement's journal on a real program folder: what it keeps, the phases it records, and
// how a rollback puts the installation back, also from a journal cut short or tampered with.
#include "engine/apply/replacement_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/apply/rollback_text.h"
#include "platform/file_placement.h"
#include "platform/paths.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using engine::JournalState;
using engine::ReplacementJournal;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

class ReplacementJournalTest : public ::testing::Test {
 protected:
  ReplacementJournalTest() {
    WriteFile(app_ + "Vexa.exe", "old program");
    WriteFile(app_ + "modulos" + d_ + "fiscal.dll", "old library");
  }
  std::string Path(const std::string& relative) const {
    std::string path = app_ + relative;
    for (char& c : path) {
      if (c == '/') c = platform::kPathDelim;
    }
    return path;
  }
  // Keeps two installed files, records a new one two folders deep, seals, and replaces them all.
  void ReplaceAll(ReplacementJournal& journal) {
    journal.Begin();
    journal.Keep(Path("Vexa.exe"));
    journal.Keep(Path("modulos/fiscal.dll"));
    journal.RecordAdded(Path("novos/sub/extra.dat"));
    journal.Seal();
    WriteFile(root_.path() + "new.exe", "new program");
    ASSERT_NE(platform::PlaceCopy(root_.path() + "new.exe", Path("Vexa.exe"), journal.AsideName()),
              platform::Placement::kFailed);
    // Always by rename: the kept version is a second name of the installed file, which a write
    // in place would change as well.
    WriteFile(root_.path() + "new.dll", "new library");
    ASSERT_NE(platform::PlaceCopy(root_.path() + "new.dll", Path("modulos/fiscal.dll"), journal.AsideName()),
              platform::Placement::kFailed);
    WriteFile(Path("novos/sub/extra.dat"), "new file");
  }
  void ExpectOriginal() {
    EXPECT_EQ(ReadFile(Path("Vexa.exe")), "old program");
    EXPECT_EQ(ReadFile(Path("modulos/fiscal.dll")), "old library");
    EXPECT_FALSE(fs::exists(platform::PathFromUtf8(Path("novos")))) << "the folders the new file made are gone";
  }

  TempFolder root_;
  const std::string d_{platform::kPathDelim};
  const std::string app_ = root_.path() + "VEXABASE" + d_;
};

TEST_F(ReplacementJournalTest, ARollbackPutsKeptVersionsBackAndRemovesNewFilesAndTheirFolders) {
  ReplacementJournal journal(app_);
  ReplaceAll(journal);
  ASSERT_EQ(journal.State(), JournalState::kReplacing);

  ReplacementJournal later(app_);  // as the next run finds it
  const engine::RollbackOutcome r = later.RollBack();
  EXPECT_TRUE(r.Complete());
  EXPECT_EQ(r.restored, 2);
  EXPECT_EQ(r.added_removed, 1);
  ExpectOriginal();
  EXPECT_EQ(later.State(), JournalState::kNone) << "a complete rollback discards the journal";
  EXPECT_TRUE(fs::is_empty(platform::PathFromUtf8(app_ + "_UPDJRN" + d_ + "guardados")));
}

TEST_F(ReplacementJournalTest, ThePhasesFollowTheReplacementAndOnlySealedEntriesCount) {
  ReplacementJournal journal(app_);
  journal.Begin();
  journal.Keep(Path("Vexa.exe"));
  EXPECT_EQ(journal.State(), JournalState::kNone) << "nothing may be touched before the seal";
  EXPECT_TRUE(journal.KeptVersions().empty());
  journal.Seal();
  EXPECT_EQ(journal.State(), JournalState::kReplacing);
  ASSERT_EQ(journal.KeptVersions().size(), 1u);
  EXPECT_EQ(journal.KeptVersions()[0].first, Path("Vexa.exe"));
  EXPECT_EQ(ReadFile(journal.KeptVersions()[0].second), "old program");
  journal.MarkReplaced();
  EXPECT_EQ(journal.State(), JournalState::kReplaced);
  journal.MarkScriptStarted();
  EXPECT_EQ(journal.State(), JournalState::kScriptStarted);
  journal.Begin();
  EXPECT_EQ(journal.State(), JournalState::kNone) << "a new update replaces the journal";
}

// The kept version is a second name of the installed file where the volume allows: keeping costs
// no copy (a write in place shows under both names), and replacing by rename leaves the kept one
// untouched.
TEST_F(ReplacementJournalTest, TheKeptVersionIsASecondNameOfTheInstalledFile) {
  ReplacementJournal journal(app_);
  journal.Begin();
  journal.Keep(Path("Vexa.exe"));
  journal.Seal();
  const std::string kept = journal.KeptVersions().at(0).second;
  WriteFile(Path("Vexa.exe"), "written in place");
  EXPECT_EQ(ReadFile(kept), "written in place");
  WriteFile(root_.path() + "new.exe", "new program");
  ASSERT_NE(platform::PlaceCopy(root_.path() + "new.exe", Path("Vexa.exe"), journal.AsideName()),
            platform::Placement::kFailed);
  EXPECT_EQ(ReadFile(kept), "written in place");
}

TEST_F(ReplacementJournalTest, ALineCutShortByAPowerCutSaysNothing) {
  ReplacementJournal journal(app_);
  ReplaceAll(journal);
  const std::string record = app_ + "_UPDJRN" + d_ + "diario.txt";
  WriteFile(record, ReadFile(record) + "=\tsubstituido");  // no line end: its write never finished
  EXPECT_EQ(journal.State(), JournalState::kReplacing);
  EXPECT_TRUE(journal.RollBack().Complete());
  ExpectOriginal();
}

TEST_F(ReplacementJournalTest, ARecordNamingFilesOutsideTheProgramFolderIsNotFollowed) {
  WriteFile(root_.path() + "outside.txt", "not the product's");
  WriteFile(app_ + "_UPDJRN" + d_ + "diario.txt", "VexaUpdate diario 1\r\nN\t.." + d_ + "outside.txt\r\nN\t" +
                                                      root_.path() +
                                                      "outside.txt\r\n"
                                                      "K\t000001\t.." +
                                                      d_ + "outside.txt\r\n=\tsubstituindo\r\n");
  ReplacementJournal journal(app_);
  const engine::RollbackOutcome r = journal.RollBack();
  // A path that fails the checks is damage: nothing is followed, and the rollback says it failed.
  EXPECT_FALSE(r.Complete());
  EXPECT_EQ(r.added_removed, 0);
  EXPECT_NE(r.damage.find("diario.txt, linha 2: caminho recusado"), std::string::npos) << r.damage;
  EXPECT_EQ(ReadFile(root_.path() + "outside.txt"), "not the product's");
}

// Everything below `root` outside `program_folder`: each file with its bytes, each folder marked.
std::map<std::string, std::string> OutsideTheProgram(const std::string& root, const std::string& program_folder) {
  std::map<std::string, std::string> found;
  const fs::path program = platform::PathFromUtf8(program_folder).parent_path();
  for (auto it = fs::recursive_directory_iterator(platform::PathFromUtf8(root));
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == program) {
      it.disable_recursion_pending();
      continue;
    }
    found[it->path().generic_string()] = it->is_directory() ? "<folder>" : ReadFile(it->path().string());
  }
  return found;
}

// The record as the journal writes it, with the one field equal to `field` on the line of this
// kind made `hostile`; a kind of "=" adds a phase line holding it. Whatever fields a line gains,
// only the named one changes.
std::string Tampered(const std::string& record, char kind, const std::string& field, const std::string& hostile) {
  const std::string end = "\r\n";
  if (kind == '=') {
    const std::size_t phase = record.find(end + "=\t");
    return record.substr(0, phase + end.size()) + "=\t" + hostile + record.substr(phase);
  }
  std::string out;
  bool changed = false;
  for (std::size_t begin = 0, stop; (stop = record.find(end, begin)) != std::string::npos; begin = stop + end.size()) {
    std::string line = record.substr(begin, stop - begin);
    if (!changed && line.starts_with(std::string(1, kind) + "\t")) {
      std::size_t at = 0;
      while (at <= line.size()) {
        std::size_t tab = line.find('\t', at);
        if (tab == std::string::npos) tab = line.size();
        if (line.compare(at, tab - at, field) == 0 && tab - at == field.size()) {
          line.replace(at, field.size(), hostile);
          changed = true;
          break;
        }
        at = tab + 1;
      }
    }
    out += line + end;
  }
  EXPECT_TRUE(changed) << "no " << kind << " line holds " << field;
  return out;
}

// A sealed journal whose lines were edited to name places outside the program folder, by every
// road the text allows: each kind of line, each with a way out. Whatever the rollback then calls
// itself, no file or folder outside the program folder is written, deleted or read into it.
TEST_F(ReplacementJournalTest, ATamperedJournalNeverReachesOutsideTheProgramFolder) {
  struct Line {
    const char* name;
    char kind;
    std::string field;   // the writer's value that is replaced
    std::string target;  // what outside the folder the hostile value aims at
  };
  const std::vector<Line> lines = {
      {"kept version's installed path", 'K', "Vexa.exe", "outside.txt"},
      {"kept version's own name", 'K', "000001", "outside.txt"},
      {"new file", 'N', "novos" + d_ + "extra.dat", "outside.txt"},
      {"folder made", 'D', "novos", "outside_folder"},
      {"phase", '=', "", "outside.txt"},
  };
  struct Way {
    const char* name;
    std::function<std::string(const std::string& target, const std::string& here)> path;
  };
  const std::vector<Way> ways = {
      {"outside the folder", [&](const std::string& t, const std::string& here) { return here + t; }},
      {"\"..\" inside a path",
       [&](const std::string& t, const std::string& here) { return "modulos" + d_ + ".." + d_ + here + t; }},
      {"absolute", [&](const std::string& t, const std::string&) { return root_.path() + t; }},
  };
  for (const Line& line : lines) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(line.name) + ", " + way.name);
      fs::remove_all(platform::PathFromUtf8(root_.path()));
      fs::create_directories(platform::PathFromUtf8(root_.path()));
      WriteFile(app_ + "Vexa.exe", "old program");
      WriteFile(app_ + "modulos" + d_ + "fiscal.dll", "old library");
      WriteFile(root_.path() + "outside.txt", "not the product's");
      fs::create_directories(platform::PathFromUtf8(root_.path() + "outside_folder"));

      ReplacementJournal journal(app_);
      journal.Begin();
      journal.Keep(Path("Vexa.exe"));
      journal.RecordAdded(Path("novos/extra.dat"));
      journal.Seal();
      WriteFile(Path("novos/extra.dat"), "new file");
      // The kept version's name lives one folder deeper than the installed files.
      const std::string here = std::string("..") + d_ + (line.field == "000001" ? ".." + d_ + ".." + d_ : "");
      const std::string record = app_ + "_UPDJRN" + d_ + "diario.txt";
      WriteFile(record, Tampered(ReadFile(record), line.kind, line.field, way.path(line.target, here)));
      const auto outside = OutsideTheProgram(root_.path(), app_);

      ReplacementJournal(app_).RollBack();
      ReplacementJournal(app_).RollBack();  // and the next run's try
      EXPECT_EQ(OutsideTheProgram(root_.path(), app_), outside);
      for (const auto& entry : fs::recursive_directory_iterator(platform::PathFromUtf8(app_))) {
        if (entry.is_regular_file()) {
          EXPECT_NE(ReadFile(entry.path().string()), "not the product's") << entry.path();
        }
      }
    }
  }
}

TEST_F(ReplacementJournalTest, ARollbackCutShortIsFinishedByTheNextOne) {
  ReplacementJournal journal(app_);
  ReplaceAll(journal);
  // The first kept version was already put back when the rollback was cut off.
  const auto kept = journal.KeptVersions();
  ASSERT_EQ(kept.size(), 2u);
  fs::rename(platform::PathFromUtf8(kept[0].second), platform::PathFromUtf8(kept[0].first));
  EXPECT_TRUE(journal.RollBack().Complete());
  ExpectOriginal();
}

// The record as the next run finds it, damaged in the ways a disk, a crash or a hand can damage it:
// every one is a failure that puts nothing back, removes nothing and keeps every kept version, and
// a new update does not discard it either.
TEST_F(ReplacementJournalTest, ADamagedRecordIsAFailureThatKeepsTheKeptVersions) {
  ReplacementJournal journal(app_);
  ReplaceAll(journal);
  const std::string record = app_ + "_UPDJRN" + d_ + "diario.txt";
  const std::string whole = ReadFile(record);
  const std::string header = whole.substr(0, whole.find("\r\n") + 2);
  const std::string first = whole.substr(header.size(), whole.find("\r\n", header.size()) + 2 - header.size());
  struct Case {
    std::string text;
    std::string names;  // what the damage names
  };
  const std::vector<Case> cases = {
      {header + "K\tabc\t3\t" + std::string(64, '0') + "\tVexa.exe\r\n=\tsubstituindo\r\n",
       "linha 2: entrada ilegível"},
      {header + first + "X\tVexa.exe\r\n=\tsubstituindo\r\n", "linha 3: tipo de linha desconhecido"},
      {header + first + "N\t?\t?\t..\\fora.txt\r\n=\tsubstituindo\r\n", "linha 3: caminho recusado"},
      {header + first + "N\t?\t?\t/etc/passwd\r\n=\tsubstituindo\r\n", "linha 3: caminho recusado"},
      {whole.substr(0, header.size() + first.size() + 9), "arquivo cortado"},
      {header + first, "nenhuma fase registrada"},
      {whole + "K\t000009\t?\t?\tVexa.exe\r\n", "entrada depois da fase"},
      {"VexaUpdate diario 7\r\n" + whole.substr(header.size()), "linha 1: cabeçalho desconhecido"},
      {"", "linha 1: cabeçalho desconhecido"},
  };
  const auto kept_before = journal.KeptVersions();
  ASSERT_EQ(kept_before.size(), 2u);
  for (const Case& c : cases) {
    WriteFile(record, c.text);
    ReplacementJournal later(app_);
    EXPECT_EQ(later.State(), JournalState::kDamaged) << c.names;
    const engine::RollbackOutcome r = later.RollBack();
    EXPECT_FALSE(r.Complete()) << c.names;
    EXPECT_EQ(r.restored, 0) << c.names;
    EXPECT_NE(r.damage.find(record + ", "), std::string::npos) << r.damage;
    EXPECT_NE(r.damage.find(c.names), std::string::npos) << r.damage;
    const std::string text = engine::RollbackText(r);
    EXPECT_EQ(text.find("reposta na versão anterior"), std::string::npos) << text;
    EXPECT_NE(text.find("nada foi reposto"), std::string::npos) << text;
    EXPECT_THROW(later.Begin(), std::runtime_error) << c.names;
    EXPECT_EQ(ReadFile(record), c.text) << "the record stays for an administrator";
    for (const auto& [installed, kept] : kept_before) EXPECT_TRUE(fs::exists(kept)) << c.names << " " << kept;
    EXPECT_EQ(ReadFile(Path("Vexa.exe")), "new program") << c.names;
    EXPECT_EQ(ReadFile(Path("novos/sub/extra.dat")), "new file") << c.names;
  }
  // Mended, the record rolls back as any other.
  WriteFile(record, whole);
  EXPECT_TRUE(ReplacementJournal(app_).RollBack().Complete());
  ExpectOriginal();
}

// Each entry records what the update placed: a rollback puts the kept version back, or removes an
// added file, only where the file is still as placed. A file the product wrote since is left, and
// named.
TEST_F(ReplacementJournalTest, ARollbackLeavesFilesChangedSinceTheyWerePlacedAndNamesThem) {
  WriteFile(root_.path() + "new.exe", "new program");
  WriteFile(root_.path() + "new.dll", "new library");
  WriteFile(root_.path() + "extra.dat", "new file");
  WriteFile(root_.path() + "config.ini", "new settings");
  WriteFile(Path("config.ini"), "old settings");
  WriteFile(Path("SALVA.exe"), "obsolete");
  ReplacementJournal journal(app_);
  journal.Begin();
  journal.Keep(Path("Vexa.exe"), root_.path() + "new.exe");
  journal.Keep(Path("modulos/fiscal.dll"), root_.path() + "new.dll");
  journal.Keep(Path("config.ini"), root_.path() + "config.ini");
  journal.RecordAdded(Path("novos/sub/extra.dat"), root_.path() + "extra.dat");
  journal.KeepRemoved(Path("SALVA.exe"));
  journal.Seal();
  for (const char* name : {"Vexa.exe", "modulos/fiscal.dll", "config.ini"}) {
    const std::string from = root_.path() + (name == std::string("Vexa.exe")             ? "new.exe"
                                             : name == std::string("modulos/fiscal.dll") ? "new.dll"
                                                                                         : "config.ini");
    ASSERT_NE(platform::PlaceCopy(from, Path(name), journal.AsideName()), platform::Placement::kFailed);
  }
  fs::create_directories(platform::PathFromUtf8(Path("novos/sub")));
  ASSERT_TRUE(fs::copy_file(platform::PathFromUtf8(root_.path() + "extra.dat"),
                            platform::PathFromUtf8(Path("novos/sub/extra.dat"))));
  fs::remove(platform::PathFromUtf8(Path("SALVA.exe")));
  journal.MarkReplaced();
  // Days later the product has written its settings (same size, other bytes) and its new data file.
  WriteFile(Path("config.ini"), "NEW settings");
  WriteFile(Path("novos/sub/extra.dat"), "new file, and a day of work");

  ReplacementJournal later(app_);
  const engine::RollbackOutcome r = later.RollBack();
  EXPECT_TRUE(r.Complete()) << "leaving a changed file is what the rollback means to do";
  EXPECT_EQ(r.restored, 3) << "Vexa.exe, fiscal.dll and the removed SALVA.exe";
  EXPECT_EQ(r.added_removed, 0);
  EXPECT_EQ(r.left_changed, (std::vector<std::string>{Path("novos/sub/extra.dat"), Path("config.ini")}));
  EXPECT_EQ(ReadFile(Path("Vexa.exe")), "old program");
  EXPECT_EQ(ReadFile(Path("modulos/fiscal.dll")), "old library");
  EXPECT_EQ(ReadFile(Path("SALVA.exe")), "obsolete");
  EXPECT_EQ(ReadFile(Path("config.ini")), "NEW settings");
  EXPECT_EQ(ReadFile(Path("novos/sub/extra.dat")), "new file, and a day of work");
  const std::string text = engine::RollbackText(r);
  EXPECT_NE(text.find(std::string(engine::kChangedSinceLeft) + "\r\n" + Path("novos/sub/extra.dat") + "\r\n" +
                      Path("config.ini")),
            std::string::npos)
      << text;
}

// A file the update removes and something else put there since is left too.
TEST_F(ReplacementJournalTest, AFileMadeWhereTheUpdateRemovedOneIsLeft) {
  WriteFile(Path("SALVA.exe"), "obsolete");
  ReplacementJournal journal(app_);
  journal.Begin();
  journal.KeepRemoved(Path("SALVA.exe"));
  journal.Seal();
  fs::remove(platform::PathFromUtf8(Path("SALVA.exe")));
  WriteFile(Path("SALVA.exe"), "made later");
  const engine::RollbackOutcome r = ReplacementJournal(app_).RollBack();
  EXPECT_TRUE(r.Complete());
  EXPECT_EQ(r.left_changed, std::vector<std::string>{Path("SALVA.exe")});
  EXPECT_EQ(ReadFile(Path("SALVA.exe")), "made later");
}

// A record an earlier updater wrote names no size or digest: it is still read, and its kept
// versions go back whatever is there, as that updater would have done.
TEST_F(ReplacementJournalTest, ARecordOfTheEarlierFormatIsStillRolledBack) {
  ReplacementJournal journal(app_);
  ReplaceAll(journal);
  WriteFile(Path("Vexa.exe"), "changed after the update");
  const std::string record = app_ + "_UPDJRN" + d_ + "diario.txt";
  WriteFile(record, "VexaUpdate diario 1\r\nK\t000001\tVexa.exe\r\nK\t000002\tmodulos" + d_ +
                        "fiscal.dll\r\nD\tnovos\r\nD\tnovos" + d_ + "sub\r\nN\tnovos" + d_ + "sub" + d_ +
                        "extra.dat\r\n=\tsubstituindo\r\n=\tsubstituido\r\n");
  ReplacementJournal later(app_);
  EXPECT_EQ(later.State(), JournalState::kReplaced);
  const engine::RollbackOutcome r = later.RollBack();
  EXPECT_TRUE(r.Complete());
  EXPECT_TRUE(r.left_changed.empty());
  ExpectOriginal();
}

}  // namespace

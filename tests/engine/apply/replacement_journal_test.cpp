// The replacement's journal on a real program folder: what it keeps, the phases it records, and
// how a rollback puts the installation back, also from a journal cut short or tampered with.
#include "engine/apply/replacement_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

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
  EXPECT_TRUE(r.Complete());
  EXPECT_EQ(r.added_removed, 0);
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

}  // namespace

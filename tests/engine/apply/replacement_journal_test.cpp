// The replacement's journal on a real program folder: what it keeps, the phases it records, and
// how a rollback puts the installation back, also from a journal cut short or tampered with.
#include "engine/apply/replacement_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

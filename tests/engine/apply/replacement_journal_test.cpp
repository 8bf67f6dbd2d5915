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

using engine::EstadoDiario;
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
    journal.Inicia();
    journal.Guarda(Path("Vexa.exe"));
    journal.Guarda(Path("modulos/fiscal.dll"));
    journal.Novo(Path("novos/sub/extra.dat"));
    journal.Sela();
    WriteFile(root_.path() + "new.exe", "new program");
    ASSERT_NE(platform::PlaceCopy(root_.path() + "new.exe", Path("Vexa.exe"), journal.NomeDeslocado()),
              platform::Placement::kFailed);
    // Always by rename: the kept version is a second name of the installed file, which a write
    // in place would change as well.
    WriteFile(root_.path() + "new.dll", "new library");
    ASSERT_NE(platform::PlaceCopy(root_.path() + "new.dll", Path("modulos/fiscal.dll"), journal.NomeDeslocado()),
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
  ASSERT_EQ(journal.Estado(), EstadoDiario::kSubstituindo);

  ReplacementJournal later(app_);  // as the next run finds it
  const engine::Reposicao r = later.Reverte();
  EXPECT_TRUE(r.Completa());
  EXPECT_EQ(r.iRepostos, 2);
  EXPECT_EQ(r.iNovosRemovidos, 1);
  ExpectOriginal();
  EXPECT_EQ(later.Estado(), EstadoDiario::kNenhum) << "a complete rollback discards the journal";
  EXPECT_TRUE(fs::is_empty(platform::PathFromUtf8(app_ + "_UPDJRN" + d_ + "guardados")));
}

TEST_F(ReplacementJournalTest, ThePhasesFollowTheReplacementAndOnlySealedEntriesCount) {
  ReplacementJournal journal(app_);
  journal.Inicia();
  journal.Guarda(Path("Vexa.exe"));
  EXPECT_EQ(journal.Estado(), EstadoDiario::kNenhum) << "nothing may be touched before the seal";
  EXPECT_TRUE(journal.Guardados().empty());
  journal.Sela();
  EXPECT_EQ(journal.Estado(), EstadoDiario::kSubstituindo);
  ASSERT_EQ(journal.Guardados().size(), 1u);
  EXPECT_EQ(journal.Guardados()[0].first, Path("Vexa.exe"));
  EXPECT_EQ(ReadFile(journal.Guardados()[0].second), "old program");
  journal.MarcaSubstituido();
  EXPECT_EQ(journal.Estado(), EstadoDiario::kSubstituido);
  journal.MarcaScript();
  EXPECT_EQ(journal.Estado(), EstadoDiario::kScript);
  journal.Inicia();
  EXPECT_EQ(journal.Estado(), EstadoDiario::kNenhum) << "a new update replaces the journal";
}

// The kept version is a second name of the installed file where the volume allows: keeping costs
// no copy (a write in place shows under both names), and replacing by rename leaves the kept one
// untouched.
TEST_F(ReplacementJournalTest, TheKeptVersionIsASecondNameOfTheInstalledFile) {
  ReplacementJournal journal(app_);
  journal.Inicia();
  journal.Guarda(Path("Vexa.exe"));
  journal.Sela();
  const std::string kept = journal.Guardados().at(0).second;
  WriteFile(Path("Vexa.exe"), "written in place");
  EXPECT_EQ(ReadFile(kept), "written in place");
  WriteFile(root_.path() + "new.exe", "new program");
  ASSERT_NE(platform::PlaceCopy(root_.path() + "new.exe", Path("Vexa.exe"), journal.NomeDeslocado()),
            platform::Placement::kFailed);
  EXPECT_EQ(ReadFile(kept), "written in place");
}

TEST_F(ReplacementJournalTest, ALineCutShortByAPowerCutSaysNothing) {
  ReplacementJournal journal(app_);
  ReplaceAll(journal);
  const std::string record = app_ + "_UPDJRN" + d_ + "diario.txt";
  WriteFile(record, ReadFile(record) + "=\tsubstituido");  // no line end: its write never finished
  EXPECT_EQ(journal.Estado(), EstadoDiario::kSubstituindo);
  EXPECT_TRUE(journal.Reverte().Completa());
  ExpectOriginal();
}

TEST_F(ReplacementJournalTest, ARecordNamingFilesOutsideTheProgramFolderIsNotFollowed) {
  WriteFile(root_.path() + "outside.txt", "not the product's");
  WriteFile(app_ + "_UPDJRN" + d_ + "diario.txt",
            "VexaUpdate diario 1\r\nN\t.." + d_ + "outside.txt\r\nN\t" + root_.path() + "outside.txt\r\n"
            "K\t000001\t.." + d_ + "outside.txt\r\n=\tsubstituindo\r\n");
  ReplacementJournal journal(app_);
  const engine::Reposicao r = journal.Reverte();
  EXPECT_TRUE(r.Completa());
  EXPECT_EQ(r.iNovosRemovidos, 0);
  EXPECT_EQ(ReadFile(root_.path() + "outside.txt"), "not the product's");
}

TEST_F(ReplacementJournalTest, ARollbackCutShortIsFinishedByTheNextOne) {
  ReplacementJournal journal(app_);
  ReplaceAll(journal);
  // The first kept version was already put back when the rollback was cut off.
  const auto kept = journal.Guardados();
  ASSERT_EQ(kept.size(), 2u);
  fs::rename(platform::PathFromUtf8(kept[0].second), platform::PathFromUtf8(kept[0].first));
  EXPECT_TRUE(journal.Reverte().Completa());
  ExpectOriginal();
}

}  // namespace

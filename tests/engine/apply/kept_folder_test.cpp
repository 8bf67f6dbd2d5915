// An installed folder that a file of the update replaces, kept whole by the journal: nothing to do
// for a rollback before it was moved, moved back whole after, never discarded when something stands
// in its place, and discarded with the journal when the next update begins.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "engine/apply/replacement_journal.h"
#include "tests/fixtures/release_tree.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using engine::ReplacementJournal;
using testing_support::ReleaseTree;
namespace fs = std::filesystem;

// Checks how the journal carries an entire folder through a replacement whose new file takes the
// folder's own path. Each test seals a journal over the tree the constructor builds; all but the
// first then move the folder aside. What follows is a rollback or a second journal's Begin.
// Results are read from the disk, through Installed() and KeptEntries(), as well as from the
// outcome.
class KeptFolderTest : public ::testing::Test {
 protected:
  KeptFolderTest() {
    testing_support::PutFile(app_, "modulos/fiscal/nfe.dll", "nfe 1");
    testing_support::PutFile(app_, "modulos/fiscal/sub/deep.txt", "deep");
    // An empty folder has no file to stand for it, so it comes back only if the folder is moved
    // whole.
    fs::create_directories(platform::PathFromUtf8(folder_ + platform::kPathDelim + "vazia"));
    testing_support::WriteFile(root_.path() + "fiscal-file", "now a file");
  }
  // Keeps the folder, records the file that replaces it and seals.
  void Seal(ReplacementJournal& journal) {
    journal.Begin();
    journal.KeepFolder(folder_);
    // Both entries name one path, so a rollback must remove the file before the folder can return
    // there.
    journal.RecordAdded(folder_, root_.path() + "fiscal-file");
    journal.Seal();
  }
  // The program folder, the journal's folder aside.
  std::map<std::string, std::string> Installed() const {
    auto tree = ReleaseTree(app_);
    std::erase_if(tree, [](const auto& entry) { return entry.first.starts_with("_UPDJRN"); });
    return tree;
  }
  std::size_t KeptEntries() const {
    const std::string kept = app_ + "_UPDJRN" + platform::kPathDelim + "guardados";
    // Counts only the top level: a folder kept whole is 1, however much it holds.
    return fs::exists(kept) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(kept), {})) : 0;
  }

  // Declaration order matters: app_ is built from root_, and folder_ from app_.
  testing_support::TempFolder root_;
  const std::string app_ = root_.path() + "VEXABASE" + platform::kPathDelim;
  const std::string folder_ = app_ + "modulos" + platform::kPathDelim + "fiscal";
};

TEST_F(KeptFolderTest, ARollbackBeforeTheMoveLeavesTheFolderAndIsComplete) {
  const auto before = Installed();
  ReplacementJournal journal(app_);
  Seal(journal);
  const engine::RollbackOutcome r = journal.RollBack();
  EXPECT_TRUE(r.Complete()) << (r.not_restored.empty() ? "" : r.not_restored[0]);
  EXPECT_TRUE(r.left_changed.empty()) << "the folder is no file the product changed";
  EXPECT_EQ(Installed(), before);
}

TEST_F(KeptFolderTest, MovedAsideItComesBackWholeWhereNothingStands) {
  const auto before = Installed();
  ReplacementJournal journal(app_);
  Seal(journal);
  ASSERT_TRUE(journal.MoveFolderAside(folder_));
  // The same bytes as the recorded fiscal-file, so the rollback takes it for the placed file and
  // removes it.
  testing_support::WriteFile(folder_, "now a file");
  const engine::RollbackOutcome r = journal.RollBack();
  EXPECT_TRUE(r.Complete());
  EXPECT_EQ(r.restored, 1);
  EXPECT_EQ(r.added_removed, 1);
  EXPECT_EQ(Installed(), before);
}

TEST_F(KeptFolderTest, SomethingInItsPlaceKeepsItAndTheJournal) {
  ReplacementJournal journal(app_);
  Seal(journal);
  ASSERT_TRUE(journal.MoveFolderAside(folder_));
  // These bytes differ from the recorded file's, so the rollback leaves them and the path stays
  // occupied.
  testing_support::WriteFile(folder_, "written by the product since");
  const engine::RollbackOutcome r = journal.RollBack();
  EXPECT_FALSE(r.Complete());
  ASSERT_EQ(r.not_restored.size(), 1u);
  EXPECT_TRUE(r.not_restored[0].starts_with("Refused \"" + folder_ + "\": its kept folder")) << r.not_restored[0];
  EXPECT_EQ(KeptEntries(), 1u) << "the folder stays kept";
  EXPECT_EQ(journal.State(), engine::JournalState::kReplacing) << "the journal stays for the next try";
}

TEST_F(KeptFolderTest, TheNextUpdateDiscardsItWhole) {
  ReplacementJournal journal(app_);
  Seal(journal);
  ASSERT_TRUE(journal.MoveFolderAside(folder_));
  journal.MarkReplaced();
  // Without this check, the zero below would also pass if nothing had ever been kept.
  ASSERT_EQ(KeptEntries(), 1u);
  ReplacementJournal next(app_);
  next.Begin();
  EXPECT_EQ(KeptEntries(), 0u);
}

}  // namespace

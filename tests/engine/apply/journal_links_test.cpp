// The journal against links planted in and around it after a replacement: nothing outside the
// program folder is written, deleted or read, the refused files are named, and nothing hangs.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/apply/replacement_journal.h"
#include "platform/file_placement.h"
#include "platform/own_files.h"
#include "platform/paths.h"
#include "tests/fixtures/links.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using engine::JournalState;
using engine::ReplacementJournal;
using testing_support::Link;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

class JournalLinksTest : public ::testing::Test {
 protected:
  JournalLinksTest() {
    WriteFile(app_ + "sub" + d_ + "a.dll", "old library");
    WriteFile(app_ + "Vexa.exe", "old program");
    WriteFile(outside_ + "a.dll", "outside library");
    WriteFile(outside_ + "extra.dat", "outside data");
    WriteFile(outside_ + "other.txt", "outside other");
  }
  // Keeps "sub/a.dll" and "Vexa.exe", adds "novo/extra.dat", and replaces them all.
  void Replace(ReplacementJournal& journal) {
    journal.Begin();
    journal.Keep(app_ + "sub" + d_ + "a.dll");
    journal.Keep(app_ + "Vexa.exe");
    journal.RecordAdded(app_ + "novo" + d_ + "extra.dat");
    journal.Seal();
    WriteFile(root_.path() + "new", "new version");
    ASSERT_NE(platform::PlaceCopy(root_.path() + "new", app_ + "sub" + d_ + "a.dll", journal.AsideName()),
              platform::Placement::kFailed);
    ASSERT_NE(platform::PlaceCopy(root_.path() + "new", app_ + "Vexa.exe", journal.AsideName()),
              platform::Placement::kFailed);
    WriteFile(app_ + "novo" + d_ + "extra.dat", "new file");
  }
  void ExpectOutsideUntouched() const {
    EXPECT_EQ(ReadFile(outside_ + "a.dll"), "outside library");
    EXPECT_EQ(ReadFile(outside_ + "extra.dat"), "outside data");
    EXPECT_EQ(ReadFile(outside_ + "other.txt"), "outside other");
  }

  TempFolder root_;
  const std::string d_{platform::kPathDelim};
  const std::string app_ = root_.path() + "app" + d_;
  const std::string outside_ = root_.path() + "outside" + d_;
  const std::string journal_ = app_ + "_UPDJRN" + d_;
};

// "sub" and "novo" swapped for links to an outside folder after the replacement: the rollback
// writes and deletes nothing there, names both files and is incomplete; what it could put back
// ("Vexa.exe") is back, and the journal stays for another try.
TEST_F(JournalLinksTest, ARollbackNeverWritesOrDeletesThroughALinkedSubFolder) {
  ReplacementJournal journal(app_);
  Replace(journal);
  fs::remove_all(fs::u8path(app_ + "sub"));
  fs::remove_all(fs::u8path(app_ + "novo"));
  if (!Link(outside_, app_ + "sub", true) || !Link(outside_, app_ + "novo", true)) {
    GTEST_SKIP() << "no symbolic links for this account";
  }
  const engine::RollbackOutcome r = journal.RollBack();
  EXPECT_FALSE(r.Complete());
  ASSERT_EQ(r.not_restored.size(), 2u);
  EXPECT_EQ(r.not_restored[0], "Refused \"" + app_ + "novo" + d_ + "extra.dat\": " + engine::kLeadsOutside);
  EXPECT_EQ(r.not_restored[1], "Refused \"" + app_ + "sub" + d_ + "a.dll\": " + engine::kLeadsOutside);
  EXPECT_EQ(r.restored, 1);
  EXPECT_EQ(ReadFile(app_ + "Vexa.exe"), "old program");
  ExpectOutsideUntouched();
  EXPECT_NE(journal.State(), JournalState::kNone) << "kept for the next try";
}

// A sub-folder the administrator made a link to another place (another volume, a share) before
// the update: the replacement went through it, and so does the rollback, but only while it leads
// where it led then; re-pointed since, the rollback writes nothing there and names the file.
TEST_F(JournalLinksTest, ASubFolderLinkedBeforeTheUpdateIsRolledBackOnlyWhileItLeadsWhereItLed) {
  const std::string rede = root_.path() + "rede" + d_;
  for (const bool repointed : {false, true}) {
    SCOPED_TRACE(repointed ? "re-pointed after the replacement" : "as it was");
    fs::remove_all(fs::u8path(app_));
    fs::remove_all(fs::u8path(rede));
    WriteFile(app_ + "Vexa.exe", "old program");
    WriteFile(rede + "b.dll", "old linked library");
    if (!Link(rede, app_ + "rede", true)) GTEST_SKIP() << "no symbolic links for this account";
    ReplacementJournal journal(app_);
    journal.Begin();
    journal.Keep(app_ + "rede" + d_ + "b.dll");
    journal.Seal();
    WriteFile(root_.path() + "new", "new version");
    ASSERT_NE(platform::PlaceCopy(root_.path() + "new", app_ + "rede" + d_ + "b.dll", journal.AsideName()),
              platform::Placement::kFailed);
    if (repointed) {
      fs::remove(fs::u8path(app_ + "rede"));
      ASSERT_TRUE(Link(outside_, app_ + "rede", true));
    }
    const engine::RollbackOutcome r = journal.RollBack();
    if (repointed) {
      EXPECT_FALSE(r.Complete());
      ASSERT_EQ(r.not_restored.size(), 1u);
      EXPECT_EQ(r.not_restored[0], "Refused \"" + app_ + "rede" + d_ + "b.dll\": " + engine::kLeadsOutside);
      EXPECT_EQ(ReadFile(rede + "b.dll"), "new version");
      ExpectOutsideUntouched();
      EXPECT_FALSE(fs::exists(fs::u8path(outside_ + "b.dll")));
    } else {
      EXPECT_TRUE(r.Complete()) << (r.not_restored.empty() ? "" : r.not_restored[0]);
      EXPECT_EQ(r.restored, 1);
      EXPECT_EQ(ReadFile(rede + "b.dll"), "old linked library");
    }
  }
}

// A kept version swapped for a link is never renamed into the installation as that link.
TEST_F(JournalLinksTest, AKeptVersionThatIsALinkIsNotPutInPlace) {
  ReplacementJournal journal(app_);
  Replace(journal);
  const auto kept = journal.KeptVersions();
  ASSERT_EQ(kept.size(), 2u);
  fs::remove(fs::u8path(kept[0].second));
  if (!Link(outside_ + "other.txt", kept[0].second, false)) GTEST_SKIP() << "no symbolic links for this account";
  const engine::RollbackOutcome r = journal.RollBack();
  ASSERT_EQ(r.not_restored.size(), 1u);
  EXPECT_TRUE(r.not_restored[0].starts_with("Refused \"" + kept[0].first + "\": its kept version"))
      << r.not_restored[0];
  EXPECT_EQ(platform::KindOf(kept[0].first), platform::PathKind::kRegular) << "still the new version, no link";
  EXPECT_EQ(ReadFile(kept[0].first), "new version");
  ExpectOutsideUntouched();
}

// The journal's own folders as links: refused before anything is read, written or deleted there.
TEST_F(JournalLinksTest, TheJournalsFoldersAsLinksAreRefused) {
  for (const char* planted : {"_UPDJRN", "_UPDJRN/deslocados", "_UPDJRN/guardados"}) {
    SCOPED_TRACE(planted);
    // Named without the delimiter: a link is removed as a link, never emptied.
    fs::remove_all(fs::u8path(app_ + "_UPDJRN"));
    if (std::string(planted) != "_UPDJRN") fs::create_directories(fs::u8path(journal_));
    std::string at = app_ + planted;
    for (char& c : at) {
      if (c == '/') c = platform::kPathDelim;
    }
    if (!Link(outside_, at, true)) GTEST_SKIP() << "no symbolic links for this account";
    ReplacementJournal journal(app_);
    EXPECT_THROW(journal.RemoveSetAside(), std::runtime_error);
    EXPECT_THROW(journal.Discard(), std::runtime_error);
    EXPECT_THROW(journal.RollBack(), std::runtime_error);
    EXPECT_THROW(journal.Begin(), std::runtime_error);
    try {
      journal.State();
      ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Refused \"" + at + d_ + "\": " + platform::kRefusedLink);
    }
    ExpectOutsideUntouched();
  }
}

#ifndef _WIN32
// A FIFO or a link to an endless device at the record's name: refused at once, never waited on or
// read into memory; a record larger than any journal is refused unread.
TEST_F(JournalLinksTest, ARecordThatIsAFifoADeviceOrHugeIsRefusedAtOnce) {
  fs::create_directories(journal_);
  const std::string record = journal_ + "diario.txt";
  struct Case {
    const char* what;
    std::string why;
  };
  for (const Case& c : {Case{"fifo", platform::kRefusedNotRegular}, Case{"device", platform::kRefusedLink},
                        Case{"huge", "it is larger than 33554432 bytes"}}) {
    SCOPED_TRACE(c.what);
    fs::remove(record);
    if (std::string(c.what) == "fifo") {
      ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    }
    if (std::string(c.what) == "device") fs::create_symlink("/dev/zero", record);
    if (std::string(c.what) == "huge") {
      WriteFile(record, "VexaUpdate diario 1\r\n");
      fs::resize_file(record, (std::uintmax_t{32} << 20) + 1);
    }
    ReplacementJournal journal(app_);
    try {
      journal.State();
      ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Refused \"" + record + "\": " + c.why);
    }
  }
}
#endif

}  // namespace

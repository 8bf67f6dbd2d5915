// A release rebuilt from the earlier one and a delta, with real libzstd patches: byte for byte
// what the package holds, every file checked, and no file left under a release's name unless it
// was checked.
#include "engine/delta/release_rebuild.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "tests/fixtures/delta_maker.h"
#include "tests/fixtures/release_tree.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using engine::DeltaRefused;
using testing_support::DeltaMaker;
using testing_support::FileLikeBytes;
using testing_support::PutFile;
using testing_support::ReleaseTree;
using testing_support::Sha256Hex;
using testing_support::WithWindowLog;
using testing_support::ZstdPatch;

// Gives a test its own temporary root holding a kept copy, an installed folder, a target folder
// and one delta path. The kept copy stands first in the list of base folders, and the tests of
// which base is taken rely on that order. Deltas are read as going from 1205 to 1206, so a
// DeltaMaker used with this fixture must be built with the same pair.
class ReleaseRebuildTest : public testing::Test {
 protected:
  // Lets DeltaRefused escape, whether the manifest or the rebuild raised it; tests that expect a
  // refusal go through Refusal instead. The callback adds to steps_, which is not reset here, so a
  // second call in the same test would add to the first one's count.
  engine::RebuildCounts Rebuild(const std::string& delta_text) {
    testing_support::WriteFile(delta_, delta_text);
    const engine::DeltaManifest manifest = engine::ReadDeltaManifest(delta_, 1205, 1206);
    return engine::RebuildRelease(delta_, manifest, {{root_.path(), kept_}, {root_.path(), installed_}},
                                  {root_.path(), target_}, [this] { ++steps_; });
  }

  // The refusal's message, or "rebuilt".
  std::string Refusal(const std::string& delta_text) {
    // Only DeltaRefused becomes text. Another exception type passes through and fails the test, so
    // a crash of a different kind can't be mistaken for a refusal.
    try {
      Rebuild(delta_text);
      return "rebuilt";
    } catch (const DeltaRefused& e) {
      return e.what();
    }
  }

  // Nothing in the target folder but what was checked: no temporary file, and the failed file absent.
  void ExpectNothingUnchecked(const std::string& failed_path, const std::string& context) {
    // Walks what the rebuild left on disk, so it must run before a later rebuild in the same test
    // replaces the target's content.
    for (const auto& [path, content] : ReleaseTree(target_)) {
      EXPECT_NE(path, failed_path) << context;
      // For a path without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path
      // is taken as the name: "lib.dll" stays "lib.dll", and "Dados/lib.dll" also gives "lib.dll".
      const std::string name = path.substr(path.rfind('/') + 1);
      EXPECT_FALSE(platform::IsTemporaryName(name)) << context << ": " << path;
    }
  }

  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order they are declared.
  testing_support::TempFolder root_;
  std::string kept_ = root_.path() + "kept" + platform::kPathDelim;
  std::string installed_ = root_.path() + "app" + platform::kPathDelim;
  std::string target_ = root_.path() + "reconstrucao" + platform::kPathDelim;
  std::string delta_ = root_.path() + "Atualiza_Vexa.delta";
  int steps_ = 0;

  const std::string old_library_ = FileLikeBytes(300 * 1024, 1);
  // Inserts 14 bytes at offset 100 KiB, so 307200 bytes become 307214 and the last 200 KiB are the
  // old bytes moved along by 14. It needs old_library_ declared before it.
  const std::string new_library_ =
      old_library_.substr(0, 100 * 1024) + "a small change" + old_library_.substr(100 * 1024);
};

TEST_F(ReleaseRebuildTest, RebuildsFoldersUnchangedWholeAndPatchedFilesByteForByte) {
  const std::string old_program = FileLikeBytes(200 * 1024, 2);
  // Only the first 20 KiB differ and the size stays 200 KiB, unlike the library, whose change also
  // moves the bytes after it.
  const std::string new_program = FileLikeBytes(20 * 1024, 3) + old_program.substr(20 * 1024);
  const std::string report = FileLikeBytes(64 * 1024, 4);
  // Large enough to be written in several blocks, which the step count at the end of the test
  // depends on.
  const std::string large_new = FileLikeBytes(2500 * 1024, 5);
  PutFile(kept_, "Vexa.exe", old_program);
  PutFile(kept_, "Dados/lib.dll", old_library_);
  PutFile(kept_, "Relat\xc3\xb3rios/venda.fr3", report);
  // In the kept copy but not in the delta, so its absence from the expected tree shows that the
  // rebuild takes just what the manifest lists.
  PutFile(kept_, "obsoleto.txt", "not part of the new release");
  PutFile(target_, "left over from before.txt", "removed");

  DeltaMaker maker(1205, 1206);
  // Nine entries: three folders and six files. Relatórios and Novo get no Folder call, yet the
  // expected tree has them, so a file's parent folder must be made when needed.
  maker.Folder("Dados")
      .Folder("Vazia")
      .Folder("Vazia/Sub")
      .Patch("Vexa.exe", old_program, new_program)
      .Patch("Dados/lib.dll", old_library_, new_library_)
      .Same("Relat\xc3\xb3rios/venda.fr3", report)
      .Whole("Novo/grande.bin", large_new)
      .Whole("Novo/vazio.txt", "")
      .Patch("encolhido.dat", old_library_.substr(0, 1000), "");
  PutFile(kept_, "encolhido.dat", old_library_.substr(0, 1000));
  const engine::RebuildCounts counts = Rebuild(maker.Text());

  const std::map<std::string, std::string> expected = {
      {"Dados", "<folder>"},
      {"Dados/lib.dll", new_library_},
      {"Vazia", "<folder>"},
      {"Vazia/Sub", "<folder>"},
      {"Vexa.exe", new_program},
      {"Relat\xc3\xb3rios", "<folder>"},
      {"Relat\xc3\xb3rios/venda.fr3", report},
      {"Novo", "<folder>"},
      {"Novo/grande.bin", large_new},
      {"Novo/vazio.txt", ""},
      {"encolhido.dat", ""},
  };
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of file content.
  EXPECT_TRUE(ReleaseTree(target_) == expected);
  // Folders are not counted: 3 patched, 2 whole and 1 unchanged file make the 6.
  EXPECT_EQ(counts.files, 6);
  EXPECT_EQ(counts.patched, 3);
  EXPECT_EQ(counts.whole, 2);
  EXPECT_EQ(counts.same, 1);
  // The unchanged report is part of the sum, so a file copied from its base counts as written just
  // like a patched or whole one.
  EXPECT_EQ(counts.bytes_written,
            static_cast<std::int64_t>(new_program.size() + new_library_.size() + report.size() + large_new.size()));
  // Between the blocks of the large file too, not only between files.
  EXPECT_GT(steps_, 9 + 2);
}

TEST_F(ReleaseRebuildTest, TheBaseIsTheFirstOfKeptCopyAndInstalledFileWhoseDigestIsTheManifests) {
  enum class At { kRight, kChanged, kMissing };
  struct Case {
    const char* name;
    At kept, installed;
    bool rebuilt;
  };
  const std::string report = FileLikeBytes(10 * 1024, 7);
  for (const Case& c :
       {Case{"kept copy", At::kRight, At::kMissing, true}, Case{"installed file", At::kMissing, At::kRight, true},
        Case{"kept copy changed, installed right", At::kChanged, At::kRight, true},
        Case{"kept copy right, installed changed", At::kRight, At::kChanged, true},
        Case{"both changed", At::kChanged, At::kChanged, false}, Case{"neither", At::kMissing, At::kMissing, false}}) {
    for (const bool patch : {false, true}) {
      const std::string context = std::string(c.name) + (patch ? ", patched" : ", unchanged");
      // Both folders are cleared on each pass; a right file left by the pass before would serve as
      // a base and hide a failure.
      std::filesystem::remove_all(platform::PathFromUtf8(kept_));
      std::filesystem::remove_all(platform::PathFromUtf8(installed_));
      const std::string base = patch ? old_library_ : report;
      // A changed file of the same size, so that only its digest tells it apart.
      std::string changed = base;
      // Flipping the lowest bit of the middle byte is sure to change the content, whatever that
      // byte was.
      changed[changed.size() / 2] ^= 1;
      const auto put = [&](const std::string& folder, At at) {
        if (at != At::kMissing) PutFile(folder, "Dados/lib.dll", at == At::kRight ? base : changed);
      };
      put(kept_, c.kept);
      put(installed_, c.installed);
      DeltaMaker maker(1205, 1206);
      if (patch) {
        maker.Patch("Dados/lib.dll", old_library_, new_library_);
      } else {
        maker.Same("Dados/lib.dll", report);
      }
      const std::string message = Refusal(maker.Text());
      if (c.rebuilt) {
        EXPECT_EQ(message, "rebuilt") << context;
        EXPECT_EQ(testing_support::ReadFile(target_ + "Dados" + platform::kPathDelim + "lib.dll"),
                  patch ? new_library_ : report)
            << context;
      } else {
        EXPECT_NE(message.find("at line 5 (Dados/lib.dll): no earlier file with SHA-256 " + Sha256Hex(base) +
                               " is kept or installed"),
                  std::string::npos)
            << context << ": " << message;
        // Earlier passes did rebuild this path in the same target, so this also shows that a
        // refused rebuild leaves no older result standing.
        ExpectNothingUnchecked("Dados/lib.dll", context);
      }
    }
  }
}

TEST_F(ReleaseRebuildTest, APatchOrFileThatDoesNotMakeTheManifestsFileIsRefused) {
  PutFile(installed_, "lib.dll", old_library_);
  const std::string patch = ZstdPatch(old_library_, new_library_);
  const std::string sha = Sha256Hex(new_library_);
  const std::string base = Sha256Hex(old_library_);
  const auto size = static_cast<std::int64_t>(new_library_.size());
  // Same length as the real base but other bytes, so a patch made against it can't be told apart
  // by the base's size.
  const std::string other_old = FileLikeBytes(old_library_.size(), 9);
  struct Case {
    const char* name;
    std::int64_t size;
    std::string sha256, data;
    std::string message;
  };
  // The size case asks for 307215 bytes where the frame makes 307214. Window logs 30 and 31 mean 1
  // GiB and 2 GiB, both above the limit of 512 MiB, which is 2 to the power 29.
  const std::vector<Case> cases = {
      {"against the wrong base", size, sha, ZstdPatch(other_old, new_library_), ""},
      {"not a zstd frame", size, sha, "this is not a frame", "the patch is not a zstd frame"},
      {"a frame of another size", size + 1, sha, patch, "the patch makes " + std::to_string(size) + " bytes, not"},
      {"bytes after the frame", size, sha, patch + "xyz", "bytes follow the patch's zstd frame"},
      {"a second frame after it", size, sha, patch + patch, "bytes follow the patch's zstd frame"},
      {"frame cut short", size, sha, patch.substr(0, patch.size() - 7), "the patch's frame is cut short"},
      {"frame damaged", size, sha, patch.substr(0, patch.size() / 2) + "\x55" + patch.substr(patch.size() / 2 + 1), ""},
      {"another digest", size, Sha256Hex("something else"), patch, "is not the manifest's"},
      {"a window above 512 MiB", size, sha, WithWindowLog(patch, 30),
       "the patch cannot be applied: Frame requires too much memory for decoding"},
      {"a window far above", size, sha, WithWindowLog(patch, 31), "Frame requires too much memory"},
  };
  for (const Case& c : cases) {
    DeltaMaker maker(1205, 1206);
    maker.Whole("primeiro.txt", "first").PatchData("lib.dll", c.size, c.sha256, base, c.data);
    const std::string message = Refusal(maker.Text());
    EXPECT_NE(message.find("The delta " + delta_ + " is refused at line 6 (lib.dll): "), std::string::npos)
        << c.name << ": " << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    ExpectNothingUnchecked("lib.dll", c.name);
  }
}

TEST_F(ReleaseRebuildTest, APatchAskingForAWindowOfExactly512MiBIsAppliedWithoutTakingThatMemory) {
  PutFile(installed_, "lib.dll", old_library_);
  DeltaMaker maker(1205, 1206);
  // Log 29 is exactly 512 MiB, one step below the smallest window refused in the test above, so
  // together they fix the limit as inclusive.
  maker.PatchData("lib.dll", static_cast<std::int64_t>(new_library_.size()), Sha256Hex(new_library_),
                  Sha256Hex(old_library_), WithWindowLog(ZstdPatch(old_library_, new_library_), 29));
  EXPECT_EQ(Refusal(maker.Text()), "rebuilt");
  EXPECT_EQ(testing_support::ReadFile(target_ + "lib.dll"), new_library_);
}

TEST_F(ReleaseRebuildTest, AWholeFileWhoseBytesAreNotTheManifestsIsRefused) {
  DeltaMaker maker(1205, 1206);
  // The entry is written by hand so that its digest and its data can disagree. "right" and "wrong"
  // are both 5 bytes long, so the sizes match and only the digest can give the file away.
  maker.Whole("a.txt", "right").Line("whole 644 5 " + Sha256Hex("right") + " - 5 b.txt", "wrong");
  const std::string message = Refusal(maker.Text());
  EXPECT_NE(message.find("at line 6 (b.txt): its rebuilt SHA-256 " + Sha256Hex("wrong") + " is not the manifest's"),
            std::string::npos)
      << message;
  ExpectNothingUnchecked("b.txt", "whole");
}

TEST_F(ReleaseRebuildTest, ADeltaCutShortAfterItsManifestWasReadIsRefused) {
  DeltaMaker maker(1205, 1206);
  maker.Whole("a.txt", FileLikeBytes(5000, 3));
  const std::string text = maker.Text();
  testing_support::WriteFile(delta_, text);
  // Read while the delta is still intact and then used for both cases, so the refusals must come
  // from RebuildRelease and not from reading the manifest.
  const engine::DeltaManifest manifest = engine::ReadDeltaManifest(delta_, 1205, 1206);
  struct Case {
    std::string text, message;
  };
  for (const Case& c :
       {Case{text.substr(0, text.size() - 10), "at line 5 (a.txt): the delta file ends inside its data"},
        Case{text + "more", ": bytes follow the data its manifest lists"}}) {
    testing_support::WriteFile(delta_, c.text);
    try {
      engine::RebuildRelease(delta_, manifest, {{root_.path(), kept_}, {root_.path(), installed_}},
                             {root_.path(), target_}, {});
      ADD_FAILURE() << "rebuilt";
    } catch (const DeltaRefused& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // Checked only for the shortened delta. With bytes added at the end, a.txt itself is complete
    // and matches its digest, so it may rightly be in the target when the refusal comes.
    if (c.text.size() < text.size()) ExpectNothingUnchecked("a.txt", "cut short");
  }
  // Looks at what the last case, the one with bytes added, left in the target: no temporary name
  // may remain there either.
  ExpectNothingUnchecked("", "bytes added");
}

}  // namespace

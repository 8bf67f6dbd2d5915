// The rebuild against what a local user may plant where the earlier release's files are looked
// for or the release is rebuilt (a FIFO, a link to a file or folder elsewhere), against a patch
// written by the publisher's own tool, Debian's `zstd --patch-from`, and against the modes the
// carried 7-Zip gives the same release.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/delta/release_rebuild.h"
#include "tests/fixtures/archive_maker.h"
#include "tests/fixtures/delta_maker.h"
#include "tests/fixtures/release_tree.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using engine::DeltaRefused;
using testing_support::DeltaMaker;
using testing_support::FileLikeBytes;
using testing_support::PutFile;
using testing_support::ReadFile;
using testing_support::Sha256Hex;
namespace fs = std::filesystem;

class ReleaseRebuildPosixTest : public testing::Test {
 protected:
  // The refusal's message, or "rebuilt".
  std::string Rebuild(const std::string& delta_text) {
    testing_support::WriteFile(delta_, delta_text);
    try {
      const engine::DeltaManifest manifest = engine::ReadDeltaManifest(delta_, 1205, 1206);
      engine::RebuildRelease(delta_, manifest, {{root_.path(), kept_}, {root_.path(), installed_}},
                             {root_.path(), target_}, {});
      return "rebuilt";
    } catch (const DeltaRefused& e) {
      return e.what();
    }
  }

  testing_support::TempFolder root_;
  std::string kept_ = root_.path() + "kept/";
  std::string installed_ = root_.path() + "app/";
  std::string target_ = root_.path() + "reconstrucao/";
  std::string delta_ = root_.path() + "Atualiza_Vexa.delta";
  std::string outside_ = root_.path() + "outside/";
  const std::string old_ = FileLikeBytes(100 * 1024, 11);
  const std::string new_ = old_.substr(0, 50 * 1024) + "changed" + old_.substr(50 * 1024);
};

TEST_F(ReleaseRebuildPosixTest, APlantedFifoOrLinkIsNeverABaseAndNeverWaitedOn) {
  enum class Plant { kFifo, kLinkToFile, kFolderLink, kDevice };
  struct Case {
    const char* name;
    Plant plant;
  };
  for (const Case& c :
       {Case{"a FIFO", Plant::kFifo}, Case{"a link to the right file", Plant::kLinkToFile},
        Case{"a folder that is a link", Plant::kFolderLink}, Case{"a link to /dev/zero", Plant::kDevice}}) {
    for (const bool patch : {false, true}) {
      for (const bool installed_right : {false, true}) {
        const std::string context =
            std::string(c.name) + (patch ? ", patched" : ", unchanged") + (installed_right ? ", installed right" : "");
        fs::remove_all(kept_);
        fs::remove_all(installed_);
        fs::remove_all(outside_);
        PutFile(outside_, "Dados/lib.dll", old_);
        fs::create_directories(kept_ + "Dados");
        const std::string planted = kept_ + "Dados/lib.dll";
        switch (c.plant) {
          case Plant::kFifo:
            ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
            break;
          case Plant::kLinkToFile:
            fs::create_symlink(outside_ + "Dados/lib.dll", planted);
            break;
          case Plant::kFolderLink:
            fs::remove(kept_ + "Dados");
            fs::create_directory_symlink(outside_ + "Dados", kept_ + "Dados");
            break;
          case Plant::kDevice:
            fs::create_symlink("/dev/zero", planted);
            break;
        }
        if (installed_right) PutFile(installed_, "Dados/lib.dll", old_);
        DeltaMaker maker(1205, 1206);
        if (patch) {
          maker.Patch("Dados/lib.dll", old_, new_);
        } else {
          maker.Same("Dados/lib.dll", old_);
        }
        const std::string message = Rebuild(maker.Text());
        if (installed_right) {
          EXPECT_EQ(message, "rebuilt") << context;
          EXPECT_EQ(ReadFile(target_ + "Dados/lib.dll"), patch ? new_ : old_) << context;
        } else {
          EXPECT_NE(message.find("no earlier file with SHA-256 " + Sha256Hex(old_)), std::string::npos)
              << context << ": " << message;
        }
      }
    }
  }
}

TEST_F(ReleaseRebuildPosixTest, ADeltaThatIsAFifoIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(delta_.c_str(), 0600), 0);
  try {
    engine::ReadDeltaManifest(delta_, 1205, 1206);
    FAIL() << "accepted";
  } catch (const DeltaRefused& e) {
    EXPECT_NE(std::string(e.what()).find("it is not a regular file"), std::string::npos) << e.what();
  }
}

TEST_F(ReleaseRebuildPosixTest, APatchWrittenByTheZstdToolIsApplied) {
  // A release's executable: the old one with a block of it rewritten, as a rebuilt program is.
  const std::string old_program = FileLikeBytes(400 * 1024, 21);
  std::string new_program = old_program;
  new_program.replace(123 * 1024, 3000, FileLikeBytes(3000, 22));
  new_program += FileLikeBytes(5000, 23);
  testing_support::WriteFile(root_.path() + "old", old_program);
  testing_support::WriteFile(root_.path() + "new", new_program);
  const std::string command =
      "zstd -q -f --patch-from='" + root_.path() + "old' '" + root_.path() + "new' -o '" + root_.path() + "patch'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  const std::string patch = ReadFile(root_.path() + "patch");
  ASSERT_LT(patch.size(), new_program.size() / 10);

  PutFile(installed_, "Vexa.exe", old_program);
  DeltaMaker maker(1205, 1206);
  maker.PatchData("Vexa.exe", static_cast<std::int64_t>(new_program.size()), Sha256Hex(new_program),
                  Sha256Hex(old_program), patch);
  EXPECT_EQ(Rebuild(maker.Text()), "rebuilt");
  EXPECT_EQ(ReadFile(target_ + "Vexa.exe"), new_program);
}

// The kept copy's own folder, or a folder the rebuilt release lies in, swapped for a link: no
// base is read through it and nothing is made or emptied through it.
TEST_F(ReleaseRebuildPosixTest, AFolderOnTheWayThatIsALinkIsNeitherReadNorFilled) {
  struct Case {
    const char* name;
    std::string linked;  // the folder that is a link to outside_
    std::string refusal;
  };
  const Case cases[] = {
      {"the kept copy", kept_, "no earlier file with SHA-256 " + Sha256Hex(old_)},
      {"the rebuild folder", target_, "The rebuild folder " + target_ + " cannot be made: it is a link or junction"},
      {"the rebuild folder's parent", root_.path() + "work/",
       "The rebuild folder " + root_.path() + "work/reconstrucao/ cannot be made: it is a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(kept_);
    fs::remove_all(installed_);
    fs::remove_all(outside_);
    fs::remove_all(root_.path() + "work");
    PutFile(outside_, "Dados/lib.dll", old_);
    PutFile(outside_, "left alone.txt", "not the updater's");
    const auto before = testing_support::ReleaseTree(outside_);
    fs::remove_all(c.linked);
    fs::create_directory_symlink(outside_, c.linked.substr(0, c.linked.size() - 1));
    const std::string target = c.linked == root_.path() + "work/" ? c.linked + "reconstrucao/" : target_;
    testing_support::WriteFile(delta_, DeltaMaker(1205, 1206).Patch("Dados/lib.dll", old_, new_).Text());
    try {
      engine::RebuildRelease(delta_, engine::ReadDeltaManifest(delta_, 1205, 1206),
                             {{root_.path(), kept_}, {root_.path(), installed_}}, {root_.path(), target}, {});
      ADD_FAILURE() << "rebuilt";
    } catch (const DeltaRefused& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
    EXPECT_EQ(testing_support::ReleaseTree(outside_), before);
    fs::remove(c.linked.substr(0, c.linked.size() - 1));
  }
}

// A folder of the rebuilt release swapped for a link while the rebuild runs: nothing more is
// written, named or removed through it.
TEST_F(ReleaseRebuildPosixTest, AFolderSwappedForALinkWhileTheRebuildRunsIsNotWrittenThrough) {
  PutFile(outside_, "left alone.txt", "not the updater's");
  const auto before = testing_support::ReleaseTree(outside_);
  const std::string large = FileLikeBytes(3 * 1024 * 1024, 31);
  DeltaMaker maker(1205, 1206);
  maker.Folder("Dados").Whole("Dados/a.dll", large).Whole("Dados/b.dll", large);
  testing_support::WriteFile(delta_, maker.Text());
  bool swapped = false;
  int steps = 0;
  // After the folder's entry (the first step) and the first block of the first file (the second):
  // the file is then being written under its temporary name in the folder.
  const auto swap = [&] {
    if (++steps != 2) return;
    swapped = true;
    fs::rename(target_ + "Dados", root_.path() + "moved");
    fs::create_directory_symlink(outside_, target_ + "Dados");
  };
  try {
    engine::RebuildRelease(delta_, engine::ReadDeltaManifest(delta_, 1205, 1206),
                           {{root_.path(), kept_}, {root_.path(), installed_}}, {root_.path(), target_}, swap);
    ADD_FAILURE() << "rebuilt";
  } catch (const DeltaRefused& e) {
    EXPECT_NE(std::string(e.what()).find("a link or junction has taken the place of a folder on its way"),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(swapped);
  EXPECT_EQ(testing_support::ReleaseTree(outside_), before);
}

// Each rebuilt file and folder has the mode the carried 7-Zip gives it when it extracts a package
// of the same release under the same umask, whatever mode the earlier release's file had.
TEST_F(ReleaseRebuildPosixTest, EveryEntryGetsTheModeSevenZipGivesIt) {
  testing_support::ArchiveMaker seven_zip;
  ASSERT_TRUE(seven_zip.available());
  const unsigned modes[] = {0600, 0644, 0640, 0755, 0700, 0444, 0400, 0711, 0777, 0555, 0000, 0200};
  for (const unsigned mask : {022u, 077u, 027u, 0u}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    const mode_t before = ::umask(static_cast<mode_t>(mask));
    fs::remove_all(root_.path() + "pack");
    fs::remove_all(installed_);
    const std::string release = root_.path() + "pack/Atualiza_Vexa/";
    DeltaMaker maker(1205, 1206);
    for (const unsigned mode : modes) {
      const std::string name = "m" + testing_support::ModeText(mode);
      // The earlier release's file had other bits: they are not what the new release has.
      PutFile(installed_, name + ".same", name);
      fs::permissions(installed_ + name + ".same", fs::perms::owner_read | fs::perms::owner_write);
      maker.Folder(name, mode).Same(name + ".same", name, mode).Whole(name + "/whole", name, mode);
      PutFile(release, name + ".same", name);
      PutFile(release, name + "/whole", name);
      fs::permissions(release + name + ".same", static_cast<fs::perms>(mode));
      fs::permissions(release + name + "/whole", static_cast<fs::perms>(mode));
      fs::permissions(release + name, static_cast<fs::perms>(mode));
    }
    ASSERT_EQ(seven_zip.Run(root_.path() + "pack/", "a -mx0 package.7z Atualiza_Vexa").exit_code, 0);
    const auto extracted = seven_zip.Run(root_.path() + "pack/", "x package.7z -oout -aoa");
    ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
    EXPECT_EQ(Rebuild(maker.Text()), "rebuilt");
    ::umask(before);
    for (const unsigned mode : modes) {
      const std::string name = "m" + testing_support::ModeText(mode);
      for (const std::string& path : {name, name + ".same", name + "/whole"}) {
        struct stat rebuilt {
        }, unpacked{};
        ASSERT_EQ(::lstat((target_ + path).c_str(), &rebuilt), 0) << path;
        ASSERT_EQ(::lstat((root_.path() + "pack/out/Atualiza_Vexa/" + path).c_str(), &unpacked), 0) << path;
        EXPECT_EQ(rebuilt.st_mode, unpacked.st_mode) << path;
      }
    }
  }
}

}  // namespace

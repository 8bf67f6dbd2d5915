// The rebuild against what a local user may plant where the earlier release's files are looked
// for (a FIFO, a link to a file or folder elsewhere), and against a patch written by the
// publisher's own tool, Debian's `zstd --patch-from`.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/delta/release_rebuild.h"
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
      engine::RebuildRelease(delta_, manifest, {kept_, installed_}, target_, {});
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

}  // namespace

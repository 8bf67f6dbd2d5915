// Guarded deletion and copy where Linux decides: files that really refuse deletion, permission bits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "engine/dtm_update.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/immutable_file.h"
#include "tests/fixtures/test_bytes.h"

namespace {

using testing_support::ImmutableFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using FileGuardPosixTest = testing_support::EngineFixture;

TEST_F(FileGuardPosixTest, AFileThatStaysLockedCostsTenGrowingPausesAndIsToleratedAfterTheProcessWalk) {
  for (const char* name : {"Atualiza_Vexa.7z", "fbclient.dll"}) {
    pauses_.clear();
    const std::string path = root_.path() + name;
    WriteFile(path, "held");
    ImmutableFile lock(path);
    if (!lock.set()) GTEST_SKIP() << "this file system cannot make a file immutable (chattr +i failed)";
    EXPECT_NO_THROW(engine_.DeleteFileAux(path)) << name;
    EXPECT_TRUE(fs::exists(path)) << name;
    EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>{50ms, 100ms, 150ms, 200ms, 250ms, 300ms, 350ms, 400ms,
                                                               450ms, 500ms}))
        << name;
  }
}

TEST_F(FileGuardPosixTest, ACopyIntoAFolderThatRefusesNewFilesRaises) {
  fs::create_directories(root_.path() + "app");
  WriteFile(root_.path() + "Vexa.exe", "new");
  ImmutableFile lock(root_.path() + "app");
  if (!lock.set()) GTEST_SKIP() << "this file system cannot make a folder immutable (chattr +i failed)";
  try {
    engine_.CopyFileAux(root_.path() + "Vexa.exe", root_.path() + "app/Vexa.exe");
    ADD_FAILURE() << "no error raised";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Falha CopyFileAux\r\n")) << e.what();
  }
  EXPECT_FALSE(fs::exists(root_.path() + "app/Vexa.exe"));
  EXPECT_NO_THROW(engine_.CopyFileAux(root_.path() + "Vexa.exe", root_.path() + "app/Salva_Center.dll"));
}

TEST_F(FileGuardPosixTest, AReplacementWaitsForAHeldFileAsADeletionWould) {
  WriteFile(root_.path() + "new.exe", "new");
  const std::string installed = root_.path() + "app/Vexa.exe";
  WriteFile(installed, "old");
  {
    auto lock = std::make_unique<ImmutableFile>(root_.path() + "app");
    if (!lock->set()) GTEST_SKIP() << "this file system cannot make a folder immutable (chattr +i failed)";
    // The holder lets go during the third pause.
    engine_.services().pause = [&](std::chrono::milliseconds w) {
      pauses_.push_back(w);
      if (pauses_.size() == 3) lock.reset();
    };
    EXPECT_NO_THROW(engine_.ReplaceFileRetrying(root_.path() + "new.exe", installed));
  }
  EXPECT_EQ(testing_support::ReadFile(installed), "new");
  EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>{50ms, 100ms, 150ms}));

  // One that is never let go: eleven tries, the installed file whole, the copy's own error raised.
  pauses_.clear();
  Stub(engine_);
  WriteFile(root_.path() + "newer.exe", "newer");
  ImmutableFile lock(root_.path() + "app");
  ASSERT_TRUE(lock.set());
  EXPECT_THROW(engine_.ReplaceFileRetrying(root_.path() + "newer.exe", installed), std::runtime_error);
  EXPECT_EQ(testing_support::ReadFile(installed), "new");
  EXPECT_EQ(pauses_.size(), 10u) << "eleven tries, a pause between each";
}

TEST_F(FileGuardPosixTest, TheCopyKeepsTheSourcesPermissionBits) {
  const std::pair<const char*, mode_t> cases[] = {{"Vexa.exe", 0755}, {"dados.cfg", 0640}, {"leitura.ini", 0444}};
  for (const auto& [name, mode] : cases) {
    const std::string source = root_.path() + "new/" + name;
    WriteFile(source, name);
    ASSERT_EQ(::chmod(source.c_str(), mode), 0);
    engine_.CopyFileAux(source, root_.path() + "app/" + name);
    struct stat st {};
    ASSERT_EQ(::stat((root_.path() + "app/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << name;
  }
}

TEST_F(FileGuardPosixTest, ACopyFromAnotherFileSystemArrivesWhole) {
  // Between file systems the system often will not copy by itself and the bytes pass through the
  // program instead; a package or an installation may well span two.
  const std::string elsewhere = "/dev/shm/";
  struct stat here {};
  struct stat there {};
  if (::stat(elsewhere.c_str(), &there) != 0 || ::stat(root_.path().c_str(), &here) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system at " << elsewhere;
  }
  struct Removed {
    std::string path;
    ~Removed() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } source{elsewhere + "vexa-test-" + std::to_string(std::random_device{}()) + ".dll"};
  const std::string content = testing_support::RandomBytes((3 << 20) + 123, 7);
  WriteFile(source.path, content);
  ASSERT_EQ(::chmod(source.path.c_str(), 0750), 0);

  const std::string installed = root_.path() + "app/Vexa.dll";
  WriteFile(installed, "older");
  engine_.CopyFileAux(source.path, installed);
  EXPECT_TRUE(testing_support::ReadFile(installed) == content);
  struct stat st {};
  ASSERT_EQ(::stat(installed.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

}  // namespace

// An extraction that fails gives the disk back: a package too big for the volume fails before a
// byte is written, and whatever else stops the tool (a damaged package, a tool that hangs) leaves
// nothing below the extraction folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/dtm_update.h"
#include "platform/files.h"
#include "platform/volume_space.h"
#include "tests/fixtures/archive_maker.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/files_below.h"
#include "tests/fixtures/immutable_file.h"
#include "tests/fixtures/small_volume.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FilesBelow;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

class ExtractionFailureTest : public testing_support::EngineFixture {
 protected:
  void SetUp() override {
    if (!maker_.available()) GTEST_SKIP() << "this build carries no 7-Zip";
  }

  // A package of these files, each of `size` bytes of one repeated letter (it packs to almost nothing).
  std::string MakePackage(const std::vector<std::string>& names, std::size_t size) {
    for (const std::string& name : names) WriteFile(source_.path() + "Atualiza_Vexa/" + name, std::string(size, 'v'));
    const auto run = maker_.Run(source_.path(), "a -mx1 pkg.7z Atualiza_Vexa");
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    return source_.path() + "pkg.7z";
  }

  void Publish(const std::string& package) {
    fs::copy_file(package, engine_.sPastaNova + "Atualiza_Vexa.7z", fs::copy_options::overwrite_existing);
  }
  std::string RunLog() const { return testing_support::TodaysRunLog(app_); }

  TempFolder source_;
  testing_support::ArchiveMaker maker_;
};

TEST_F(ExtractionFailureTest, APackageTooBigForTheVolumeFailsBeforeWritingAByte) {
  testing_support::SmallVolume volume(app_, 24);
  if (!volume.mounted()) GTEST_SKIP() << "mounting a small volume needs root";
  // Three files of 16 MiB each, about 50 KiB packed: a package that fits, files that do not.
  const std::string package = MakePackage({"a.dat", "b.dat", "sub/c.dat"}, 16 << 20);
  // The volume hides the work folders made before it: the program starts again on it.
  engine::TdtmUpdate& engine = Restart();
  Publish(package);
  WriteFile(engine.sPastaTemp + "stale/old.dat", "from the last update");
  const std::uint64_t free_before = *platform::FreeSpaceOfVolume(app_);

  EXPECT_FALSE(engine.Extrair7Z());
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_TRUE(host_.boxes[0].starts_with("Falha ao fazer Extrair7ZNot enough free space to extract \"" +
                                         engine.sPastaNova + "Atualiza_Vexa.7z\": its files take 50331648 bytes"))
      << host_.boxes[0];
  EXPECT_NE(RunLog().find("Falha(03) Extrair7Z\r\nNot enough free space"), std::string::npos);
  EXPECT_EQ(FilesBelow(engine.sPastaTemp), 0u);
  // Only the carried 7-Zip, written out by the step, takes room it did not take before.
  EXPECT_GE(*platform::FreeSpaceOfVolume(app_) + fs::file_size(app_ + "7zz") + (64 << 10), free_before)
      << "the volume is not left fuller";
}

TEST_F(ExtractionFailureTest, ADamagedPackageLeavesNothingBelowTheExtractionFolder) {
  std::string package = ReadFile(MakePackage({"a.dat", "b.dat"}, 64 << 10));
  // Stored, not packed, so the damage hits a file's bytes and the tool writes them before it
  // finds the checksum wrong.
  const auto run = maker_.Run(source_.path(), "a -mx0 stored.7z Atualiza_Vexa");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  package = ReadFile(source_.path() + "stored.7z");
  package[100] = static_cast<char>(package[100] ^ 0x55);
  WriteFile(source_.path() + "damaged.7z", package);
  Publish(source_.path() + "damaged.7z");

  EXPECT_FALSE(engine_.Extrair7Z());
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_NE(host_.boxes[0].find("CRC Failed"), std::string::npos) << host_.boxes[0];
  EXPECT_EQ(FilesBelow(engine_.sPastaTemp), 0u);
  EXPECT_TRUE(fs::is_directory(engine_.sPastaTemp));
}

TEST_F(ExtractionFailureTest, A7ZipChangedAfterItWasWrittenIsNotRun) {
  // Another user swapped the tool in the program folder, and it cannot be written over (held, as a
  // running copy is on Windows): the extraction fails and says why, and the swapped tool never runs.
  const std::string ran = root_.path() + "swapped-tool-ran";
  fs::create_directories(app_);
  WriteFile(app_ + "7zz", "#!/bin/sh\ntouch \"" + ran + "\"\n");
  fs::permissions(app_ + "7zz", fs::perms::owner_all);
  testing_support::ImmutableFile held(app_ + "7zz");
  if (!held.set()) GTEST_SKIP() << "this file system cannot make a file immutable (chattr +i failed)";
  Publish(MakePackage({"a.dat"}, 10));

  EXPECT_FALSE(engine_.Extrair7Z());
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_NE(host_.boxes[0].find("\"" + app_ + "7zz\" is not the 7-Zip file this updater carries (SHA-256 "),
            std::string::npos)
      << host_.boxes[0];
  EXPECT_NE(host_.boxes[0].find("it was changed after it was written, and is not run"), std::string::npos);
  EXPECT_NE(RunLog().find("Falha(03) Extrair7Z\r\n\"" + app_ + "7zz\" is not the 7-Zip file"), std::string::npos);
  EXPECT_FALSE(fs::exists(ran)) << "the swapped tool ran";
  EXPECT_EQ(FilesBelow(engine_.sPastaTemp), 0u);
}

}  // namespace

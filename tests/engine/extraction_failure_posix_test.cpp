// An extraction that fails gives the disk back: a package too big for the volume fails before a
// byte is written, and whatever else stops the tool (a damaged package, a tool that hangs) leaves
// nothing below the extraction folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "engine/dtm_update.h"
#include "engine/run_log.h"
#include "platform/files.h"
#include "platform/local_calendar.h"
#include "platform/volume_space.h"
#include "tests/fixtures/archive_maker.h"
#include "tests/fixtures/engine_doubles.h"
#include "tests/fixtures/immutable_file.h"
#include "tests/fixtures/small_volume.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

std::size_t FilesBelow(const std::string& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) count += entry.is_directory() ? 0 : 1;
  return count;
}

class ExtractionFailureTest : public ::testing::Test {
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

  void Engine(remote::Settings settings = {}) {
    engine_ = std::make_unique<engine::TdtmUpdate>(host_, std::move(settings), app_);
  }
  void Publish(const std::string& package) {
    fs::copy_file(package, engine_->sPastaNova + "Atualiza_Vexa.7z", fs::copy_options::overwrite_existing);
  }
  std::string RunLog() {
    const std::string path = app_ + engine::RunLogFileName(platform::ToLocal(std::chrono::system_clock::now()));
    return fs::exists(path) ? ReadFile(path) : std::string();
  }

  TempFolder dir_, source_;
  std::string app_ = dir_.path() + "VEXABASE/";
  testing_support::ArchiveMaker maker_;
  testing_support::RecordingHost host_;
  std::unique_ptr<engine::TdtmUpdate> engine_;
};

TEST_F(ExtractionFailureTest, APackageTooBigForTheVolumeFailsBeforeWritingAByte) {
  testing_support::SmallVolume volume(app_, 24);
  if (!volume.mounted()) GTEST_SKIP() << "mounting a small volume needs root";
  // Three files of 16 MiB each, about 50 KiB packed: a package that fits, files that do not.
  const std::string package = MakePackage({"a.dat", "b.dat", "sub/c.dat"}, 16 << 20);
  Engine();
  Publish(package);
  WriteFile(engine_->sPastaTemp + "stale/old.dat", "from the last update");
  const std::uint64_t free_before = *platform::FreeSpaceOfVolume(app_);

  EXPECT_FALSE(engine_->Extrair7Z());
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_TRUE(host_.boxes[0].starts_with("Falha ao fazer Extrair7ZNot enough free space to extract \"" +
                                         engine_->sPastaNova + "Atualiza_Vexa.7z\": its files take 50331648 bytes"))
      << host_.boxes[0];
  EXPECT_NE(RunLog().find("Falha(03) Extrair7Z\r\nNot enough free space"), std::string::npos);
  EXPECT_EQ(FilesBelow(engine_->sPastaTemp), 0u);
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
  Engine();
  Publish(source_.path() + "damaged.7z");

  EXPECT_FALSE(engine_->Extrair7Z());
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_NE(host_.boxes[0].find("CRC Failed"), std::string::npos) << host_.boxes[0];
  EXPECT_EQ(FilesBelow(engine_->sPastaTemp), 0u);
  EXPECT_TRUE(fs::is_directory(engine_->sPastaTemp));
}

TEST_F(ExtractionFailureTest, AToolThatHangsIsEndedWithItsHelperAndTheExtractionFails) {
  // A 7-Zip that cannot be replaced (held, as a running copy is on Windows) is the one that runs:
  // this one lists nothing, then writes a file and hangs with a helper.
  const std::string pid_file = dir_.path() + "helper.pid";
  fs::create_directories(app_);
  WriteFile(app_ + "7zz",
            "#!/bin/sh\n"
            "[ \"$1\" = l ] && exit 0\n"
            "mkdir -p \"" + app_ + "_UPDTMP/Atualiza_Vexa\" && echo partial > \"" + app_ + "_UPDTMP/Atualiza_Vexa/a.dat\"\n"
            "sleep 600 &\n"
            "echo $! > \"" + pid_file + "\"\n"
            "wait\n");
  fs::permissions(app_ + "7zz", fs::perms::owner_all);
  testing_support::ImmutableFile held(app_ + "7zz");
  if (!held.set()) GTEST_SKIP() << "this file system cannot make a file immutable (chattr +i failed)";
  remote::Settings settings;
  settings.waits.extraction = 500ms;
  settings.waits.extraction_per_mib = 1ms;
  Engine(settings);
  Publish(MakePackage({"a.dat"}, 10));

  EXPECT_FALSE(engine_->Extrair7Z());
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0], "Falha ao fazer Extrair7Z\"" + app_ + "7zz\" \"x " + engine_->sPastaNova +
                                "Atualiza_Vexa.7z -o" + engine_->sPastaTemp +
                                " -r -aoa\" did not end within 0.501 s and was ended with the programs it started");
  EXPECT_NE(RunLog().find("Falha(03) Extrair7Z\r\n\"" + app_ + "7zz\""), std::string::npos);
  EXPECT_EQ(FilesBelow(engine_->sPastaTemp), 0u);
  long long helper = 0;
  std::ifstream(pid_file) >> helper;
  ASSERT_GT(helper, 0);
  bool gone = false;
  for (int turn = 0; turn < 500 && !gone; ++turn) {
    // Ended, whether or not anyone has reaped it yet.
    std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
    std::string pid_text, name, state;
    gone = !(stat >> pid_text >> name >> state) || state == "Z";
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "the tool's helper is ended with it";
}

}  // namespace

// The carried 7-Zip files are checked against the SHA-256 the build recorded for what it embedded,
// right before they run: a file swapped in the program folder (often writable by every user) that
// the updater cannot write over is never run, and the extraction says why.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "engine/dtm_update.h"
#include "engine/extraction/carried_7zip_check.h"
#include "platform/resources.h"
#include "platform/win32/handle.h"
#include "platform/win32/utf16.h"
#include "tests/fixtures/archive_maker.h"
#include "tests/fixtures/engine_fixture.h"

namespace {

using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

class Carried7ZipTest : public testing_support::EngineFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    if (!maker_.available()) GTEST_SKIP() << "this build carries no 7-Zip";
  }
  void MakePackage() {
    TempFolder source;
    WriteFile(source.path() + "Atualiza_Vexa/a.dat", "new data");
    const auto run = maker_.Run(source.path(), "a -mx0 pkg.7z Atualiza_Vexa");
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    fs::copy_file(source.path() + "pkg.7z", engine_.sPastaNova + "Atualiza_Vexa.7z",
                  fs::copy_options::overwrite_existing);
  }

  testing_support::ArchiveMaker maker_;
};

TEST_P(Carried7ZipTest, ASwappedFileThatCannotBeWrittenOverIsNotRun) {
  MakePackage();
  const std::string swapped = app_ + GetParam();
  WriteFile(swapped, "MZ not 7-Zip");
  {
    // Held open without delete sharing, as a copy still running holds it: the updater cannot put
    // its own file in its place.
    platform::win32::Handle held(CreateFileW(platform::win32::Widen(swapped).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    EXPECT_FALSE(engine_.Extrair7Z());
  }
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_NE(host_.boxes[0].find("\"" + swapped + "\" is not the 7-Zip file this updater carries (SHA-256 "),
            std::string::npos)
      << host_.boxes[0];
  EXPECT_NE(host_.boxes[0].find("it was changed after it was written, and is not run"), std::string::npos);
  EXPECT_FALSE(fs::exists(engine_.sPastaTemp + "Atualiza_Vexa\\a.dat")) << "7-Zip ran";

  // Released, the next extraction writes the carried file again, which passes the check.
  EXPECT_TRUE(engine_.Extrair7Z()) << (host_.boxes.size() > 1 ? host_.boxes[1] : "");
  EXPECT_EQ(engine::Carried7ZipProblem(app_), "");
  EXPECT_TRUE(fs::exists(engine_.sPastaTemp + "Atualiza_Vexa\\a.dat"));
}

INSTANTIATE_TEST_SUITE_P(Files, Carried7ZipTest, ::testing::Values("7z.exe", "7z.dll"),
                         [](const auto& p) { return std::string(p.param[3] == 'e' ? "Program" : "Library"); });

TEST(Carried7ZipDigestsTest, TheBuildRecordedTheEmbeddedFilesDigests) {
  const auto digests = platform::FindEmbeddedResource("CARRIED_SHA256");
  ASSERT_TRUE(digests);
  EXPECT_NE(digests->find("7ZEXE "), std::string_view::npos) << *digests;
  EXPECT_NE(digests->find("7ZDLL "), std::string_view::npos) << *digests;
}

}  // namespace

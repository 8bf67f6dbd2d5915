// Extraction cases that need Linux: hostile entries, links, how a silent tool ended, the report.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/dtm_update.h"
#include "engine/extraction/extraction_outcome.h"
#include "platform/captured_process.h"
#include "platform/held_folder.h"
#include "tests/fixtures/archive_maker.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/reporting_engine_fixture.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_bytes.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    entries.push_back(fs::relative(e.path(), folder).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Packages with hostile entries are made in a "build" folder beside the work folders, so an
// entry that escaped would land where the test looks.
class HostileEntryTest : public testing_support::EngineFixture {
 protected:
  void SetUp() override {
    if (!maker_.available()) GTEST_SKIP() << "this build carries no 7-Zip";
    engine_.sPastaNova = root_.path() + "_UPDNEW/";
    engine_.sPastaTemp = root_.path() + "_UPDTMP/";
    engine_.SetRunMode(engine::RunMode::kHeadless, nullptr);
    fs::create_directories(root_.path() + "build/Atualiza_Vexa");
    WriteFile(root_.path() + "build/Atualiza_Vexa/Vexa.exe", "program");
    WriteFile(root_.path() + "escaped.txt", "planted by the test");
  }

  void Pack(const std::string& parameters) {
    const auto run = maker_.Run(root_.path() + "build", parameters);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    fs::create_directories(engine_.sPastaNova);
    fs::rename(root_.path() + "build/pkg.7z", engine_.sPastaNova + "Atualiza_Vexa.7z");
  }

  // Everything outside the work folder is as the test made it.
  void ExpectNothingOutside() {
    EXPECT_EQ(ReadFile(root_.path() + "escaped.txt"), "planted by the test");
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(root_.path())) top.push_back(e.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"VEXABASE", "_UPDNEW", "_UPDTMP", "build", "escaped.txt"}));
    EXPECT_EQ(Tree(root_.path() + "build"), (std::vector<std::string>{"Atualiza_Vexa", "Atualiza_Vexa/Vexa.exe"}));
  }

  testing_support::ArchiveMaker maker_;
};

TEST_F(HostileEntryTest, EntriesClimbingOutLandInsideTheWorkFolder) {
  WriteFile(root_.path() + "escaped.txt", "from the package");
  WriteFile(root_.path() + "build/absolute.txt", "from the package");
  Pack("a -spf pkg.7z ../escaped.txt Atualiza_Vexa/Vexa.exe " + root_.path() + "build/absolute.txt");
  fs::remove(root_.path() + "build/absolute.txt");
  WriteFile(root_.path() + "escaped.txt", "planted by the test");
  EXPECT_TRUE(engine_.Extrair7Z());
  ExpectNothingOutside();
  EXPECT_EQ(ReadFile(engine_.sPastaTemp + "Atualiza_Vexa/Vexa.exe"), "program");
}

TEST_F(HostileEntryTest, ALinkLeadingOutFailsTheExtractionAndIsNeverCatalogued) {
  fs::create_symlink("../../../escaped.txt", root_.path() + "build/Atualiza_Vexa/fora.txt");
  fs::create_symlink("/etc/hostname", root_.path() + "build/Atualiza_Vexa/absoluto.txt");
  fs::create_symlink("Vexa.exe", root_.path() + "build/Atualiza_Vexa/dentro.exe");
  Pack("a -snl pkg.7z Atualiza_Vexa");
  for (const char* link : {"fora.txt", "absoluto.txt", "dentro.exe"})
    fs::remove(root_.path() + "build/Atualiza_Vexa/" + link);

  EXPECT_FALSE(engine_.Extrair7Z());
  ExpectNothingOutside();
  engine_.ListarArquivos(engine_.sPastaTemp, {"*.*"}, {""}, false);
  std::vector<std::string> catalogued;
  for (const auto& r : engine_.fdmArquivos.Records()) catalogued.push_back(r.ORIGEM.substr(engine_.sPastaTemp.size()));
  for (const std::string& path : catalogued) {
    EXPECT_NE(path, "Atualiza_Vexa/absoluto.txt") << "a link that leads out is never catalogued";
    const std::string resolved = fs::weakly_canonical(engine_.sPastaTemp + path).string();
    EXPECT_TRUE(resolved.starts_with(fs::weakly_canonical(engine_.sPastaTemp).string())) << path;
  }
  EXPECT_TRUE(catalogued.empty()) << "what the failed extraction wrote is removed";
}

using CatalogueLinkTest = testing_support::EngineFixture;

TEST_F(CatalogueLinkTest, LinksOutOfTheTreeAreLeftOutAndDeletedAsLinks) {
  const TempFolder dir;
  WriteFile(dir.path() + "outside/secret.txt", "outside");
  WriteFile(dir.path() + "tree/real.txt", "inside");
  fs::create_symlink(dir.path() + "outside/secret.txt", dir.path() + "tree/out_file");
  fs::create_symlink(dir.path() + "outside", dir.path() + "tree/out_folder");
  fs::create_symlink("real.txt", dir.path() + "tree/in_file");
  engine_.ListarArquivos(dir.path() + "tree", {"*.*"}, {""}, false);
  std::vector<std::string> catalogued;
  for (const auto& r : engine_.fdmArquivos.Records()) catalogued.push_back(r.ORIGEM);
  EXPECT_EQ(catalogued, (std::vector<std::string>{dir.path() + "tree/in_file", dir.path() + "tree/real.txt"}));

  engine_.ListarArquivos(dir.path() + "tree", {"*.*"}, {""}, true);
  EXPECT_TRUE(Tree(dir.path() + "tree").empty());
  EXPECT_EQ(ReadFile(dir.path() + "outside/secret.txt"), "outside") << "only the links went";
}

struct EndCase {
  const char* name;
  std::string script;
  std::string failure;  // empty: success
};

class ToolEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ToolEndTest, ASilentToolHasSucceededOnlyWhenItEndedWell) {
  const platform::CapturedRun run = platform::RunCaptured("/bin/sh", "-c \"" + GetParam().script + "\"", "", {});
  EXPECT_EQ(engine::ExtractionFailure(run, "/x/7zz"), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ToolEndTest,
    ::testing::Values(EndCase{"CleanExit", "echo lots of output; exit 0", ""},
                      EndCase{"OnlyBlanksOnErrorOutput", "printf ' \\r\\n\\t\\n' >&2", ""},
                      EndCase{"FailureCode", "exit 2", "\"/x/7zz\" ended with exit code 2 and wrote no error text"},
                      EndCase{"Killed", "kill -9 $$", "\"/x/7zz\" ended with signal 9 and wrote no error text"},
                      EndCase{"ErrorTextWins", "printf '\\nERROR: one\\nERROR: two\\n' >&2; exit 0",
                              "ERROR: one\r\nERROR: two"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ToolEndTest, AToolThatCannotStartIsAFailure) {
  const platform::CapturedRun run = platform::RunCaptured("/nonexistent/7zz", "x", "", {});
  EXPECT_EQ(engine::ExtractionFailure(run, "/nonexistent/7zz"), "Unable to start \"/nonexistent/7zz\"");
}

using ExtractionReportTest = testing_support::ReportingEngineFixture;

TEST_F(ExtractionReportTest, AFailedExtractionIsReportedAsExtrair7Z) {
  testing_support::ArchiveMaker maker;
  if (!maker.available()) GTEST_SKIP() << "this build carries no 7-Zip";
  WriteFile(engine_.sPastaNova + "Atualiza_Vexa.7z", "this is no archive");
  EXPECT_FALSE(engine_.Extrair7Z());
  EXPECT_TRUE(pauses_.empty()) << "the collector was found at once";
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  const auto& fields = reports[0];
  EXPECT_EQ(fields.at("operacao"), "Extrair7Z");
  EXPECT_NE(fields.at("erro").find("Cannot open the file as [7z] archive"), std::string::npos) << fields.at("erro");
}

}  // namespace

namespace {

// The extraction folder swapped for a link to an outside folder while 7-Zip writes: 7-Zip goes on
// in the folder checked, nothing lands outside, and the step fails, since the later steps would
// read the extraction by the folder's name.
class SwappedDuringExtractionTest : public HostileEntryTest {};

TEST_F(SwappedDuringExtractionTest, SevenZipKeepsWritingInTheFolderCheckedAndTheStepFails) {
  // Enough incompressible files that 7-Zip is still writing when the first one appears.
  for (int i = 0; i < 40; ++i) {
    WriteFile(root_.path() + "build/Atualiza_Vexa/parte" + std::to_string(i) + ".dll",
              testing_support::RandomBytes(1 << 20, static_cast<unsigned>(i)));
  }
  Pack("a -mx=0 pkg.7z Atualiza_Vexa");
  fs::create_directories(root_.path() + "outside");
  std::atomic<bool> swapped{false};
  std::thread swapper([&] {
    const std::string first = engine_.sPastaTemp + "Atualiza_Vexa";
    for (int turn = 0; turn < 20000 && !fs::exists(first); ++turn)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    fs::rename(root_.path() + "_UPDTMP", root_.path() + "aside");
    fs::create_directory_symlink(root_.path() + "outside", root_.path() + "_UPDTMP");
    swapped = true;
  });
  const bool extracted = engine_.Extrair7Z();
  swapper.join();
  ASSERT_TRUE(swapped);
  EXPECT_FALSE(extracted);
  EXPECT_TRUE(fs::is_empty(root_.path() + "outside")) << "7-Zip wrote through the link";
  EXPECT_NE(
      RunLog().find("Falha(03) Extrair7Z\r\nRefused \"" + engine_.sPastaTemp + "\": " + platform::kRefusedReplaced),
      std::string::npos)
      << RunLog();
}

}  // namespace

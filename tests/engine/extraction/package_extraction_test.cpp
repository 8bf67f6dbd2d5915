// The package extraction with the 7-Zip the program carries, on archives made for each case.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/text.h"
#include "engine/dtm_update.h"
#include "platform/carried_7zip.h"
#include "platform/paths.h"
#include "tests/fixtures/archive_maker.h"
#include "tests/fixtures/engine_fixture.h"

namespace {

using testing_support::RecordingBar;

using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

class PackageExtractionTest : public testing_support::EngineFixture {
 protected:
  void SetUp() override {
    if (!maker_.available()) GTEST_SKIP() << "this build carries no 7-Zip";
    engine_.SetRunMode(engine::RunMode::kWindow, &bar_);
  }

  static std::string Delim() { return std::string(1, platform::kPathDelim); }

  // A package whose top folder holds these files.
  void MakePackage(const std::vector<std::pair<std::string, std::string>>& files) {
    TempFolder source;
    for (const auto& [name, content] : files) WriteFile(source.path() + "Atualiza_Vexa/" + name, content);
    const auto run = maker_.Run(source.path(), "a -mx0 pkg.7z Atualiza_Vexa");
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    fs::create_directories(engine_.sPastaNova);
    fs::copy_file(source.path() + "pkg.7z", engine_.sPastaNova + "Atualiza_Vexa.7z",
                  fs::copy_options::overwrite_existing);
  }

  testing_support::ArchiveMaker maker_;
  RecordingBar bar_;
};

TEST_F(PackageExtractionTest, WithoutAPackageTheToolIsWrittenAndNothingElseHappens) {
  WriteFile(engine_.sPastaTemp + "stale.txt", "stale");
  WriteFile(engine_.GetPastaApp() + platform::kObsolete7ZipLibrary, "old");
  EXPECT_FALSE(engine_.Extrair7Z());
  EXPECT_TRUE(fs::exists(engine_.sPastaTemp + "stale.txt"));
  for (const platform::CarriedFile& carried : platform::kCarried7Zip) {
    EXPECT_TRUE(fs::exists(engine_.GetPastaApp() + carried.file_name)) << carried.file_name;
  }
  EXPECT_FALSE(fs::exists(engine_.GetPastaApp() + platform::kObsolete7ZipLibrary));
  EXPECT_TRUE(host_.boxes.empty());
  EXPECT_FALSE(fs::exists(engine_.sPastaNova + "versao.txt"));
}

// The carried files are written only where the folder does not hold them already: a damaged or
// older copy is replaced, one that holds the carried bytes is left as it is (the same file).
TEST_F(PackageExtractionTest, TheCarriedToolIsWrittenOnlyWhereItDiffers) {
  for (const platform::CarriedFile& carried : platform::kCarried7Zip) {
    WriteFile(engine_.GetPastaApp() + carried.file_name, "damaged");
  }
  EXPECT_FALSE(engine_.Extrair7Z());
  std::vector<std::string> written;
  for (const platform::CarriedFile& carried : platform::kCarried7Zip) {
    written.push_back(engine_.GetPastaApp() + carried.file_name);
    EXPECT_NE(ReadFile(written.back()), "damaged") << carried.file_name;
  }
  std::vector<fs::file_time_type> before;
  for (const std::string& path : written) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24));
    before.push_back(fs::last_write_time(path));
  }
  MakePackage({{"Vexa.exe", "new program"}});
  EXPECT_TRUE(engine_.Extrair7Z());
  for (std::size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(fs::last_write_time(written[i]), before[i]) << written[i] << " was written again";
  }
}

TEST_F(PackageExtractionTest, AGoodPackageReplacesAStaleWorkFolder) {
  for (const char* stale : {"stale.txt", "Atualiza_Vexa/old.exe", "Atualiza_Vexa/sub/deep/old.dll"}) {
    WriteFile(engine_.sPastaTemp + stale, "stale");
  }
  MakePackage({{"Vexa.exe", "new program"}, {"Salva_Center/SALVA.exe", "backup tool"}, {"dados/x.json", "{}"}});

  EXPECT_TRUE(engine_.Extrair7Z());
  const std::string top = engine_.sPastaTemp + "Atualiza_Vexa/";
  EXPECT_EQ(ReadFile(top + "Vexa.exe"), "new program");
  EXPECT_EQ(ReadFile(top + "Salva_Center/SALVA.exe"), "backup tool");
  EXPECT_EQ(ReadFile(top + "dados/x.json"), "{}");
  EXPECT_FALSE(fs::exists(engine_.sPastaTemp + "stale.txt"));
  EXPECT_FALSE(fs::exists(top + "old.exe"));
  EXPECT_FALSE(fs::exists(top + "sub/deep/old.dll"));
  EXPECT_TRUE(fs::is_directory(top + "sub/deep")) << "emptied folders stay";
  EXPECT_TRUE(fs::exists(engine_.sPastaNova + "Atualiza_Vexa.7z")) << "the package stays";
  EXPECT_EQ(bar_.styles,
            (std::vector<engine::TProgressBarStyle>{engine::pbstNormal, engine::pbstMarquee, engine::pbstNormal}));
  EXPECT_GT(host_.messages, 0);
  EXPECT_TRUE(host_.boxes.empty());
}

TEST_F(PackageExtractionTest, FoldersWithBlanksStillGiveAWorkingCommand) {
  engine_.sPastaNova = root_.path() + "pasta nova" + Delim();
  engine_.sPastaTemp = root_.path() + "pasta temp" + Delim();
  MakePackage({{"leia me.txt", "ok"}});
  EXPECT_TRUE(engine_.Extrair7Z());
  EXPECT_EQ(ReadFile(engine_.sPastaTemp + "Atualiza_Vexa/leia me.txt"), "ok");
}

struct BrokenCase {
  const char* name;
  bool truncate;  // else one byte of the stored data is flipped
  const char* expected;
};

class BrokenPackageTest : public PackageExtractionTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenPackageTest, FailsWithTheToolsErrorText) {
  std::string content;
  for (int i = 0; i < 8192; ++i) content += static_cast<char>('a' + (i * 7919) % 26);
  MakePackage({{"Vexa.exe", content}});
  const std::string package = engine_.sPastaNova + "Atualiza_Vexa.7z";
  std::string bytes = ReadFile(package);
  if (GetParam().truncate) {
    bytes.resize(bytes.size() / 2);
  } else {
    bytes[32 + 100] = static_cast<char>(bytes[32 + 100] ^ 0x55);
  }
  WriteFile(package, bytes);

  EXPECT_FALSE(engine_.Extrair7Z());
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.icons, std::vector<engine::MessageIcon>{engine::MessageIcon::kError}) << "an error box";
  const std::string message = host_.boxes[0].substr(std::string("Falha ao fazer Extrair7Z").size());
  EXPECT_TRUE(host_.boxes[0].starts_with("Falha ao fazer Extrair7Z")) << host_.boxes[0];
  EXPECT_NE(message.find(GetParam().expected), std::string::npos) << message;
  EXPECT_EQ(message, base::TrimControl(message)) << "the message is the tool's trimmed text";
  EXPECT_EQ(RunLogMessages(), std::vector<std::string>{"Falha(03) Extrair7Z\r\n" + message});
  EXPECT_EQ(ReadFile(engine_.sPastaNova + "versao.txt"), "100\r\n");
  EXPECT_EQ(bar_.styles.back(), engine::pbstNormal);
}

INSTANTIATE_TEST_SUITE_P(Packages, BrokenPackageTest,
                         ::testing::Values(BrokenCase{"Damaged", false, "CRC Failed"},
                                           BrokenCase{"Truncated", true, "ERROR"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

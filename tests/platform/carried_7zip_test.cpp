// The 7-Zip files the executable carries, written out and run as the extraction runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/captured_process.h"
#include "platform/carried_7zip.h"
#include "platform/resources.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::TempFolder;

class Carried7ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const platform::CarriedFile& file : platform::kCarried7Zip) {
      auto bytes = platform::FindEmbeddedResource(file.resource);
      // A fatal failure in SetUp keeps the test body from running, so no test goes on with a tool
      // that is only partly written out.
      ASSERT_TRUE(bytes.has_value()) << "the executable does not carry " << file.resource;
      testing_support::CopyBytesAsExecutable(std::string(*bytes), dir_.path() + file.file_name);
    }
    tool_ = dir_.path() + platform::k7ZipProgram;
  }

  platform::CapturedRun SevenZip(const std::string& parameters) {
    // The working folder is dir_, so the archive and folder names in the parameters can be
    // relative.
    return platform::RunCaptured(tool_, parameters, dir_.path(), {});
  }

  TempFolder dir_;
  std::string tool_;
};

TEST_F(Carried7ZipTest, ExtractsAGoodArchiveAndReportsADamagedOne) {
  std::string payload;
  // 7919 % 26 is 15, which shares no factor with 26, so the text runs a, p, e, ... through all 26
  // letters before it repeats.
  for (int i = 0; i < 4096; ++i) payload += static_cast<char>('a' + (i * 7919) % 26);
  testing_support::WriteFile(dir_.path() + "in" + "/payload.txt", payload);
  // Stored, not compressed, so a flipped byte in the data is found by the CRC check.
  const auto packed = SevenZip("a -mx0 pkg.7z in");
  ASSERT_EQ(packed.exit_code, 0) << packed.out << packed.err;

  const auto good = SevenZip("x pkg.7z -oout -r -aoa");
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.err, "");
  EXPECT_EQ(testing_support::ReadFile(dir_.path() + "out/in/payload.txt"), payload);

  std::string archive = testing_support::ReadFile(dir_.path() + "pkg.7z");
  // A 7z file opens with a 32-byte header and the stored data follows, so this hits payload byte
  // 100: 's' (0x73) becomes '&' (0x26). XOR with a nonzero value changes any byte, and the length
  // stays the same.
  archive[32 + 100] = static_cast<char>(archive[32 + 100] ^ 0x55);
  testing_support::WriteFile(dir_.path() + "bad.7z", archive);
  const auto damaged = SevenZip("x bad.7z -obad -r -aoa");
  // 7-Zip returns 2 for a fatal error, while 1 is only a warning.
  EXPECT_EQ(damaged.exit_code, 2);
  EXPECT_NE(damaged.err.find("CRC Failed"), std::string::npos) << damaged.err;
}

TEST(EmbeddedResourceTest, AnUnknownNameIsNotFound) {
  EXPECT_FALSE(platform::FindEmbeddedResource("NO SUCH RESOURCE").has_value());
}

}  // namespace

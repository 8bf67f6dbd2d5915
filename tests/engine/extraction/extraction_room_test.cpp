// The room a package's files need, read from 7-Zip's technical listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/extraction/extraction_room.h"
#include "tests/fixtures/archive_maker.h"
#include "tests/fixtures/temp_folder.h"

namespace {

TEST(ExtractionRoomTest, EntriesAreCountedInWholeBlocksAndTheArchivesOwnSizesAreNot) {
  const std::string listing =
      "\r\n7-Zip 26.02\r\n\r\nListing archive: pkg.7z\r\n\r\n--\r\nPath = pkg.7z\r\nType = 7z\r\n"
      "Physical Size = 999999\r\nHeaders Size = 200\r\n\r\n----------\r\n"
      "Path = Atualiza_Vexa\r\nSize = 0\r\nFolder = +\r\n\r\n"
      "Path = Atualiza_Vexa/a.dat\r\nSize = 1\r\nPacked Size = 1\r\n\r\n"
      "Path = Atualiza_Vexa/b.dat\r\nSize = 8192\r\n\r\n"
      "Path = Atualiza_Vexa/c.dat\r\nSize = 134217728\r\n\r\n";
  EXPECT_EQ(engine::ExtractedSpace(listing), 4096u + 8192u + 134217728u);
  EXPECT_EQ(engine::ExtractedSpace("Open ERROR: Cannot open the file as [7z] archive\n"), std::nullopt);
  EXPECT_EQ(engine::ExtractedSpace("--\nPath = x\n----------\nPath = a\nSize = many\n"), std::nullopt);
}

TEST(ExtractionRoomTest, TheCarried7ZipListsWhatItWillWrite) {
  testing_support::ArchiveMaker maker;
  if (!maker.available()) GTEST_SKIP() << "this build carries no 7-Zip";
  testing_support::TempFolder source;
  testing_support::WriteFile(source.path() + "Atualiza_Vexa/a.dat", std::string(5000, 'a'));
  testing_support::WriteFile(source.path() + "Atualiza_Vexa/sub/b.dat", std::string(3 << 20, 'b'));
  testing_support::WriteFile(source.path() + "Atualiza_Vexa/empty.dat", "");
  ASSERT_EQ(maker.Run(source.path(), "a -mx1 pkg.7z Atualiza_Vexa").exit_code, 0);
  const platform::CapturedRun listing = maker.Run(source.path(), "l -slt pkg.7z");
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  EXPECT_EQ(engine::ExtractedSpace(listing.out), 8192u + (3u << 20));
}

}  // namespace

// Putting a new version in an installed file's place on Windows: a library a running program has
// loaded, a read-only file, a file held without delete sharing.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_placement.h"
#include "tests/fixtures/library_holder_win32.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/wine_path.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

class FilePlacementWin32Test : public ::testing::Test {
 protected:
  FilePlacementWin32Test() {
    WriteFile(new_, "new version");
    fs::create_directories(app_);
    fs::create_directories(aside_folder_);
  }
  std::size_t FilesIn(const std::string& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  TempFolder root_;
  std::string new_ = root_.path() + "new.bin";
  std::string app_ = root_.path() + "app\\";
  std::string aside_folder_ = root_.path() + "aside\\";
  std::string aside_ = aside_folder_ + "000001.old";
};

// The loaded library leaves by way of the aside name and stays there while it is held.
TEST_F(FilePlacementWin32Test, ALibraryARunningProgramHasLoadedIsMovedAsideAndReplaced) {
  const std::string library = app_ + "relatorio.dll";
  fs::copy_file(testing_support::WinePath(VEXA_TINY_LIBRARY), library);
  const std::string old_bytes = ReadFile(library);
  testing_support::LibraryHolder holder(library, root_.path() + "loaded.txt");
  ASSERT_TRUE(holder.loaded());

  EXPECT_EQ(platform::PlaceCopy(new_, library, aside_), platform::Placement::kMovedAside);
  EXPECT_EQ(ReadFile(library), "new version");
  EXPECT_TRUE(ReadFile(aside_) == old_bytes) << "the loaded version lives on aside";
  EXPECT_EQ(FilesIn(app_), 1u) << "nothing left beside it";
}

TEST_F(FilePlacementWin32Test, AReadOnlyFileIsReplacedAndStaysReadOnly) {
  for (const bool by_rename : {false, true}) {
    const std::string file = app_ + (by_rename ? "restored.exe" : "Vexa.exe");
    WriteFile(file, "old version");
    ASSERT_TRUE(SetFileAttributesW(fs::path(file).wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    if (by_rename) {
      // A kept version put back: the file takes its place with its own attributes.
      WriteFile(root_.path() + "kept.bin", "kept version");
      EXPECT_EQ(platform::PlaceByRename(root_.path() + "kept.bin", file, aside_), platform::Placement::kPlaced);
      EXPECT_EQ(ReadFile(file), "kept version");
    } else {
      EXPECT_EQ(platform::PlaceCopy(new_, file, aside_), platform::Placement::kPlaced);
      EXPECT_EQ(ReadFile(file), "new version");
      EXPECT_TRUE(platform::IsReadOnly(file));
      EXPECT_FALSE(fs::exists(aside_)) << "a file nothing holds is not kept aside";
    }
    SetFileAttributesW(fs::path(file).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(FilePlacementWin32Test, AFileHeldWithoutDeleteSharingStaysWholeAndNothingIsLeftBeside) {
  const std::string file = app_ + "Vexa.exe";
  WriteFile(file, "old version");
  HANDLE held = CreateFileW(fs::path(file).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const platform::Placement placed = platform::PlaceCopy(new_, file, aside_);
  CloseHandle(held);
  EXPECT_EQ(placed, platform::Placement::kFailed);
  EXPECT_EQ(ReadFile(file), "old version");
  EXPECT_EQ(FilesIn(app_), 1u);
  EXPECT_FALSE(fs::exists(aside_));
}

}  // namespace

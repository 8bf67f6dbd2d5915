// A held folder against what may happen to its name while it is held: renamed away, removed,
// replaced by another folder or a link. Real folders in a temporary folder.
#include "platform/held_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/own_files.h"
#include "platform/paths.h"
#ifdef _WIN32
#include "tests/fixtures/folder_pin_win32.h"
#endif
#include "tests/fixtures/links.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;

class HeldFolderTest : public ::testing::Test {
 protected:
  HeldFolderTest() { fs::create_directories(fs::u8path(work_)); }

  testing_support::TempFolder root_;
  const std::string d_{platform::kPathDelim};
  const std::string work_ = root_.path() + "_UPDTMP" + d_;
  const std::string outside_ = root_.path() + "outside" + d_;
};

TEST_F(HeldFolderTest, TheNameLeadsToTheFolderHeldUntilSomethingElseTakesIt) {
  std::string why;
  const platform::HeldFolder held(work_, &why);
  ASSERT_TRUE(held.Held()) << why;
  EXPECT_TRUE(held.StillAt());
  WriteFile(work_ + "inside.txt", "written by name");
  EXPECT_TRUE(held.StillAt()) << "what the folder holds is no matter";

  fs::rename(fs::u8path(work_), fs::u8path(root_.path() + "aside"));
  EXPECT_FALSE(held.StillAt()) << "renamed away";
  fs::create_directories(fs::u8path(work_));
  EXPECT_FALSE(held.StillAt(&why)) << "another folder under its name";
  EXPECT_EQ(why, platform::kRefusedReplaced);
  fs::remove(fs::u8path(work_));
  fs::create_directories(fs::u8path(outside_));
  if (testing_support::Link(outside_, root_.path() + "_UPDTMP", true)) {
    EXPECT_FALSE(held.StillAt()) << "a link under its name";
  }
}

TEST_F(HeldFolderTest, OnlyAPlainFolderIsHeld) {
  WriteFile(root_.path() + "file", "a file");
  std::string why;
  EXPECT_FALSE(platform::HeldFolder(root_.path() + "file", &why).Held());
  EXPECT_FALSE(platform::HeldFolder(root_.path() + "missing" + d_, &why).Held());
  fs::create_directories(fs::u8path(outside_));
  if (!testing_support::Link(outside_, root_.path() + "link", true)) GTEST_SKIP() << "no links for this account";
  EXPECT_FALSE(platform::HeldFolder(root_.path() + "link" + d_, &why).Held());
  EXPECT_EQ(why, platform::kRefusedLink);
}

// What a child program is given reaches the folder held after it was renamed away, and the pin
// keeps the name leading to it where the system can pin a name.
TEST_F(HeldFolderTest, TheWayGivenToAChildAndThePinFollowTheFolderHeld) {
  std::string why;
  const platform::HeldFolder held(work_, &why);
  ASSERT_TRUE(held.Held()) << why;
  {
    const platform::HeldFolder::NamePin pin(held);
    EXPECT_TRUE(pin.Pinned());
#ifdef _WIN32
    // Wine lets a pinned folder be renamed: only Windows itself shows the pin.
    if (testing_support::HeldFoldersStayInPlace(root_.path())) {
      std::error_code ec;
      fs::rename(fs::u8path(work_), fs::u8path(root_.path() + "aside"), ec);
      EXPECT_TRUE(ec) << "a pinned name cannot be renamed away";
    }
#endif
  }
  const std::string reached = held.ReachedAs();
  fs::rename(fs::u8path(work_), fs::u8path(root_.path() + "aside"));
  EXPECT_FALSE(platform::HeldFolder::NamePin(held).Pinned());
  fs::create_directories(fs::u8path(work_));
#ifndef _WIN32
  WriteFile(reached + "child.txt", "through the held folder");
  EXPECT_EQ(ReadFile(root_.path() + "aside/child.txt"), "through the held folder");
  EXPECT_FALSE(fs::exists(work_ + "child.txt"));
#else
  EXPECT_EQ(reached, work_);
#endif
}

// A copy that must not read through a link at its source refuses one, and anything but a file.
TEST_F(HeldFolderTest, ACopyRefusingLinksAtItsSourceReadsNoneOfThem) {
  WriteFile(outside_ + "secret.txt", "outside bytes");
  WriteFile(work_ + "plain.txt", "plain");
  EXPECT_TRUE(platform::CopyFileReplacing(work_ + "plain.txt", work_ + "copy.txt", {}, platform::SourceLinks::kRefuse));
  EXPECT_EQ(ReadFile(work_ + "copy.txt"), "plain");
  if (!testing_support::Link(outside_ + "secret.txt", work_ + "link.txt", false)) GTEST_SKIP() << "no links";
  EXPECT_FALSE(
      platform::CopyFileReplacing(work_ + "link.txt", work_ + "copied.txt", {}, platform::SourceLinks::kRefuse));
  EXPECT_FALSE(fs::exists(fs::u8path(work_ + "copied.txt")));
  EXPECT_TRUE(platform::CopyFileReplacing(work_ + "link.txt", work_ + "followed.txt"));
  EXPECT_EQ(ReadFile(work_ + "followed.txt"), "outside bytes") << "the default follows, as before";
}

}  // namespace

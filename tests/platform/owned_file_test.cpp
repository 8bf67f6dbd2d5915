// The owning file handle: one close per opened file, and a close that tells when the written bytes
// did not reach the file.
#include "platform/owned_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "platform/files.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempFolder;

TEST(OwnedFileTest, TheBytesAreInTheFileOnceCloseSaysSo) {
  TempFolder dir;
  const std::string path = dir.path() + "written.txt";
  platform::OwnedFile file = platform::OpenFile(path, "wb");
  ASSERT_TRUE(file);
  ASSERT_EQ(std::fwrite("whole", 1, 5, file.get()), 5u);
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file) << "closed once, and released";
  EXPECT_FALSE(file.Close()) << "nothing is left to close";
  EXPECT_EQ(ReadFile(path), "whole");
}

TEST(OwnedFileTest, AMovedHandleIsClosedByItsNewOwnerOnly) {
  TempFolder dir;
  const std::string path = dir.path() + "moved.txt";
  platform::OwnedFile first = platform::OpenFile(path, "wb");
  ASSERT_TRUE(first);
  std::FILE* const stream = first.get();
  platform::OwnedFile second = std::move(first);
  EXPECT_FALSE(first);
  EXPECT_EQ(second.get(), stream);
  platform::OwnedFile third;
  third = std::move(second);
  EXPECT_EQ(third.get(), stream);
  EXPECT_TRUE(third.Close());
  EXPECT_FALSE(second.Close());
}

TEST(OwnedFileTest, AFileThatCannotBeOpenedGivesAnEmptyHandle) {
  TempFolder dir;
  const platform::OwnedFile file = platform::OpenFile(dir.path() + "missing.txt", "rb");
  EXPECT_FALSE(file);
  EXPECT_EQ(file.get(), nullptr);
}

#ifndef _WIN32
// The stream holds a short write until it is closed: a device that takes no bytes fails the close.
TEST(OwnedFileTest, ACloseThatCannotWriteTheLastBytesFails) {
  platform::OwnedFile file = platform::OpenFile("/dev/full", "wb");
  ASSERT_TRUE(file);
  ASSERT_EQ(std::fwrite("lost", 1, 4, file.get()), 4u) << "held in the stream's buffer";
  EXPECT_FALSE(file.Close());
  EXPECT_FALSE(file);
}
#endif

}  // namespace

// The operating system's file lock behind "one updater per program folder".
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/folder_lock.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using State = platform::FileLock::State;

TEST(FolderLockTest, OneHolderAtATimeAndTheLockComesBackWhenItsHolderGoes) {
  testing_support::TempFolder dir;
  const std::string path = dir.path() + "VexaUpdate.lock";
  auto first = std::make_unique<platform::FileLock>(path);
  EXPECT_EQ(first->state(), State::kHeld);
  {
    platform::FileLock second(path);
    EXPECT_EQ(second.state(), State::kTakenByOther);
  }
  EXPECT_EQ(first->state(), State::kHeld) << "a refused second try takes nothing from the holder";
  first.reset();
  platform::FileLock third(path);
  EXPECT_EQ(third.state(), State::kHeld);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(FolderLockTest, AFolderWhereNoLockFileCanBeMadeIsNotTakenForAnotherHolder) {
  testing_support::TempFolder dir;
  platform::FileLock lock(dir.path() + "missing-folder/VexaUpdate.lock");
  EXPECT_EQ(lock.state(), State::kUnavailable);
}

}  // namespace

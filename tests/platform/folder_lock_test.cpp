// The operating system's file lock behind "one updater per program folder".
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/own_files.h"
#include "tests/fixtures/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
// SDDL: the lock file's ACL as text, in a failure's message.
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#endif

namespace {

using State = platform::FileLock::State;

// Who may do what with the file, for a failure's message.
std::string Rights(const std::string& path) {
#ifdef _WIN32
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(std::filesystem::path(path).wstring().c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return "(unreadable)";
  }
  wchar_t* text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr);
  const std::string result = text != nullptr ? std::filesystem::path(text).string() : "(none)";
  LocalFree(text);
  LocalFree(descriptor);
  return result;
#else
  struct stat st {};
  ::stat(path.c_str(), &st);
  return "mode " + std::to_string(st.st_mode & 07777) + ", owner " + std::to_string(st.st_uid);
#endif
}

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
  EXPECT_FALSE(lock.failure().empty()) << "the system's reason goes with it";
}

TEST(FolderLockTest, AFolderInTheLockFilesPlaceIsUnavailableWithTheSystemsReason) {
  testing_support::TempFolder dir;
  const std::string path = dir.path() + "VexaUpdate.lock";
  std::filesystem::create_directory(path);
  platform::FileLock lock(path);
  EXPECT_EQ(lock.state(), State::kUnavailable);
  EXPECT_FALSE(lock.failure().empty());
  EXPECT_TRUE(std::filesystem::is_directory(path)) << "what stands there is left alone";
}

// Whoever can open the lock file can lock it and so stop every update: it is the
// administrators' (the owner's) alone, made so and made so again when found otherwise.
TEST(FolderLockTest, TheLockFileIsNotOpenToOthersWhetherMadeOrFoundSo) {
  testing_support::TempFolder dir;
  const std::string made = dir.path() + "VexaUpdate.lock";
  {
    platform::FileLock lock(made);
    ASSERT_EQ(lock.state(), State::kHeld);
    EXPECT_FALSE(platform::ReadableByOthers(made)) << Rights(made);
  }
  const std::string found = dir.path() + "found/VexaUpdate.lock";
  std::filesystem::create_directory(dir.path() + "found");
  testing_support::WriteFile(found, "");
#ifndef _WIN32
  ::chmod(found.c_str(), 0666);
  ASSERT_TRUE(platform::ReadableByOthers(found));
#endif
  platform::FileLock lock(found);
  ASSERT_EQ(lock.state(), State::kHeld);
  EXPECT_FALSE(platform::ReadableByOthers(found)) << Rights(found);
}

#ifdef _WIN32
// Held, the file can be neither deleted nor renamed away (and a new one made in its place locked
// by someone else).
TEST(FolderLockTest, AHeldLockFileCanBeNeitherDeletedNorRenamed) {
  testing_support::TempFolder dir;
  const std::string path = dir.path() + "VexaUpdate.lock";
  const platform::FileLock lock(path);
  ASSERT_EQ(lock.state(), State::kHeld);
  const std::wstring wide = std::filesystem::path(path).wstring();
  EXPECT_FALSE(DeleteFileW(wide.c_str()));
  EXPECT_FALSE(MoveFileW(wide.c_str(), (wide + L".away").c_str()));
  EXPECT_TRUE(std::filesystem::exists(path));
}
#endif

#ifndef _WIN32
// The attack itself: an account without rights opens the file to lock it.
TEST(FolderLockTest, AnotherAccountCannotOpenTheLockFileToTakeIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  testing_support::TempFolder dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string path = dir.path() + "VexaUpdate.lock";
  testing_support::WriteFile(path, "");
  ::chmod(path.c_str(), 0644);
  const platform::FileLock lock(path);
  ASSERT_EQ(lock.state(), State::kHeld);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::_exit(fd < 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another account opened the lock file";
}
#endif

// What was planted at the lock file's name is refused as planted, so that the run can move it
// aside, and is neither waited on nor given other rights: a file with a second name is somebody
// else's as well.
TEST(FolderLockTest, APlantAtTheNameIsRefusedAsPlantedAndLeftAsItWas) {
  testing_support::TempFolder dir;
  const std::string outside = dir.path() + "outside.txt";
  testing_support::WriteFile(outside, "outside bytes");
#ifndef _WIN32
  ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
  // Another account's file, where this one may make it so.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(outside.c_str(), 65534, 65534), 0);
  }
  struct stat before {};
  ASSERT_EQ(::stat(outside.c_str(), &before), 0);
#endif
  struct Case {
    const char* name;
    void (*plant)(const std::string& outside, const std::string& at);
    const char* failure;
  };
  std::vector<Case> cases = {
      {"second-name", [](const std::string& o, const std::string& at) { std::filesystem::create_hard_link(o, at); },
       platform::kRefusedSecondName},
      {"folder", [](const std::string&, const std::string& at) { std::filesystem::create_directory(at); },
       platform::kRefusedNotRegular},
  };
#ifndef _WIN32
  cases.push_back({"link", [](const std::string& o, const std::string& at) { std::filesystem::create_symlink(o, at); },
                   platform::kRefusedLink});
  cases.push_back({"fifo", [](const std::string&, const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
                   platform::kRefusedNotRegular});
#endif
  for (const Case& c : cases) {
    const std::string path = dir.path() + c.name + "/VexaUpdate.lock";
    std::filesystem::create_directory(dir.path() + c.name);
    c.plant(outside, path);
    const platform::FileLock lock(path);
    EXPECT_EQ(lock.state(), State::kUnavailable) << c.name;
    EXPECT_TRUE(lock.planted()) << c.name;
    EXPECT_EQ(lock.failure(), c.failure) << c.name;
  }
  EXPECT_EQ(testing_support::ReadFile(outside), "outside bytes");
#ifndef _WIN32
  struct stat after {};
  ASSERT_EQ(::stat(outside.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << Rights(outside);
  EXPECT_EQ(after.st_uid, before.st_uid) << Rights(outside);
  EXPECT_EQ(after.st_gid, before.st_gid) << Rights(outside);
#endif
  const platform::FileLock missing(dir.path() + "missing-folder/VexaUpdate.lock");
  EXPECT_FALSE(missing.planted()) << "nothing was planted where nothing is";
}

}  // namespace

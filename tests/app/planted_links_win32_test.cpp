// The Windows program as a process against work folders planted by a standard user: symbolic links
// and junctions to an outside folder. The run refuses before its first step, says why, and nothing
// outside the program folder is touched; the work folders it makes are the Administrators' alone.
#include <windows.h>
// The folder's ACL, read back with GetNamedSecurityInfoW.
#include <aclapi.h>
#include <sddl.h>
// FSCTL_SET_REPARSE_POINT, which WIN32_LEAN_AND_MEAN leaves out.
#include <gtest/gtest.h>
#include <winioctl.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/work_folders.h"
#include "platform/files.h"
#include "platform/own_files.h"
#include "tests/fixtures/acl_text_win32.h"
#include "tests/fixtures/installed_updater.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"

namespace {

using testing_support::InstalledUpdater;
using testing_support::ReadFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;

enum class Kind { kSymbolicLink, kJunction };

// A junction as "mklink /J" makes one: a folder with a mount-point reparse point naming the target.
bool MakeJunction(const std::wstring& at, const std::wstring& target) {
  if (!CreateDirectoryW(at.c_str(), nullptr)) return false;
  HANDLE folder = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + target;
  const std::size_t names = (substitute.size() + 1 + target.size() + 1) * sizeof(wchar_t);
  std::vector<BYTE> buffer(8 + 8 + names, 0);
  const auto put16 = [&](std::size_t at_byte, std::size_t value) {
    const auto v = static_cast<WORD>(value);
    std::memcpy(buffer.data() + at_byte, &v, sizeof v);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, sizeof tag);
  put16(4, 8 + names);                                   // ReparseDataLength
  put16(8, 0);                                           // SubstituteNameOffset
  put16(10, substitute.size() * sizeof(wchar_t));        // SubstituteNameLength
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));  // PrintNameOffset
  put16(14, target.size() * sizeof(wchar_t));            // PrintNameLength
  std::memcpy(buffer.data() + 16, substitute.c_str(), substitute.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), target.c_str(),
              target.size() * sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  nullptr, 0, &returned, nullptr);
  CloseHandle(folder);
  if (!ok) RemoveDirectoryW(at.c_str());
  return ok != FALSE;
}

using testing_support::AclText;

// True only when a reparse point is there afterwards: Wine may say it made a link and make none.
bool Plant(Kind kind, const std::string& at, const std::string& target) {
  const std::wstring wide_at = fs::u8path(at).wstring();
  const std::wstring wide_target = fs::u8path(target).wstring();
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  const bool made =
      kind == Kind::kJunction
          ? MakeJunction(wide_at, wide_target)
          : CreateSymbolicLinkW(wide_at.c_str(), wide_target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged) ||
                CreateSymbolicLinkW(wide_at.c_str(), wide_target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
  const DWORD attributes = GetFileAttributesW(wide_at.c_str());
  return made && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Wine keeps no ACL of its own: it shows one made from the Unix mode. A folder given an entry for
// Users that is then read back without it tells.
bool AclsAreKept(const std::string& folder) {
  const std::wstring probe = fs::u8path(folder + "acl-probe").wstring();
  CreateDirectoryW(probe.c_str(), nullptr);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;BA)(A;;FR;;;BU)", SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return false;
  }
  SetFileSecurityW(probe.c_str(), DACL_SECURITY_INFORMATION, descriptor);
  LocalFree(descriptor);
  return AclText(probe).find(L";;;BU)") != std::wstring::npos;
}

class PlantedLinksWin32Test : public ::testing::Test {
 protected:
  PlantedLinksWin32Test() {
    WriteFile(outside_ + "keep.txt", "outside bytes");
    WriteFile(outside_ + "sub\\deep.txt", "deep outside bytes");
  }
  void ExpectOutsideUntouched(const std::string& when) const {
    EXPECT_EQ(ReadFile(outside_ + "keep.txt"), "outside bytes") << when;
    EXPECT_EQ(ReadFile(outside_ + "sub\\deep.txt"), "deep outside bytes") << when;
  }
  // Removes what the test planted as itself, never what it leads to.
  void Unplant(const std::string& at) const {
    const std::wstring wide = fs::u8path(at).wstring();
    if (!RemoveDirectoryW(wide.c_str())) DeleteFileW(wide.c_str());
  }

  InstalledUpdater updater_{{"VexaUpdatesvc.exe"}};
  const std::string outside_ = updater_.root() + "outside\\";
};

TEST_F(PlantedLinksWin32Test, AWorkFolderThatIsALinkOrJunctionIsRefusedBeforeAnyStep) {
  int planted = 0;
  for (Kind kind : {Kind::kSymbolicLink, Kind::kJunction}) {
    for (const char* path : {"_UPDJRN\\deslocados", "_UPDJRN\\guardados", "_UPDTMP", "_UPDQUEUE"}) {
      const std::string when = std::string(path) + (kind == Kind::kJunction ? " as a junction" : " as a symbolic link");
      const std::string at = updater_.program_folder() + path;
      fs::create_directories(fs::u8path(updater_.program_folder() + "_UPDJRN"));
      if (!Plant(kind, at, outside_.substr(0, outside_.size() - 1))) {
        std::cout << "Wine cannot make this: " << when << " (error " << GetLastError() << ")\n";
        continue;
      }
      ++planted;
      ASSERT_EQ(platform::KindOf(at), platform::PathKind::kLink) << when;
      fs::remove(fs::u8path(updater_.program_folder() + testing_support::TodaysRunLogName()));
      const auto result = updater_.Run({"--run", "quick"});
      Unplant(at);
      EXPECT_EQ(result.exit_code, 2) << when << ": " << result.err;
      EXPECT_EQ(result.err, std::string("VexaUpdate: ") + engine::kWorkFolderRefused + "\r\n") << when;
      EXPECT_NE(testing_support::TodaysRunLog(updater_.program_folder())
                    .find(std::string(engine::kWorkFolderHeading) + "\r\nRefused \"" + at +
                          "\\\": " + platform::kRefusedLink),
                std::string::npos)
          << when << ": " << testing_support::TodaysRunLog(updater_.program_folder());
      ExpectOutsideUntouched(when);
    }
  }
  if (planted == 0) GTEST_SKIP() << "Wine made neither a symbolic link nor a junction";
}

// The work folders a run makes hold a protected ACL of SYSTEM and the Administrators alone, which
// what they hold inherits: the backup copy of the settings is no user's to read. Wine keeps no ACL
// of its own: there only OwnFilesTest shows that a folder made so is taken again.
TEST_F(PlantedLinksWin32Test, TheWorkFoldersAreTheAdministratorsAlone) {
  if (!AclsAreKept(updater_.root())) GTEST_SKIP() << "Wine keeps no ACL of its own";
  const auto result = updater_.Run({"--run", "quick"});
  ASSERT_NE(result.exit_code, 2) << result.err;
  for (const char* work : {"_UPDNEW", "_UPDBKP", "_UPDTMP"}) {
    const std::wstring folder = fs::u8path(updater_.program_folder() + work).wstring();
    EXPECT_EQ(AclText(folder), L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)") << work;
    EXPECT_FALSE(platform::ReadableByOthers(updater_.program_folder() + work)) << work;
  }
}

}  // namespace

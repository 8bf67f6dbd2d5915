#include <windows.h>
// The lock file's rights: SDDL texts through advapi32, read and set on the open handle.
#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "platform/file_access.h"
#include "platform/folder_lock.h"
#include "platform/last_error.h"
#include "platform/own_files.h"
#include "platform/win32/handle.h"
#include "platform/win32/utf16.h"

namespace platform {

struct FileLock::Handle {
  win32::Handle file;
};

namespace {

// SYSTEM and the Administrators, nobody else, and nothing inherited from the program folder
// (which lets every user in, as a rule): a user who could open the file could lock it.
constexpr wchar_t kAdministratorsOnly[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

struct LocalFreeDeleter {
  void operator()(void* p) const { LocalFree(p); }
};
using LocalDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

LocalDescriptor Descriptor(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) return {};
  return LocalDescriptor(descriptor);
}

bool OwnedByAdministrators(PSID owner) {
  return owner != nullptr && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) != FALSE ||
                              IsWellKnownSid(owner, WinLocalSystemSid) != FALSE);
}

// A file found with other rights (made before this program made it, or changed since) gets the
// administrators-only ACL again, and the Administrators as its owner, whose implicit right to
// change the ACL would otherwise stay with whoever made it. Best effort: a handle someone opened
// before keeps what it was opened with until it is closed.
void MakeAdministratorsOnly(HANDLE file, const std::string& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  bool owned = false;
  bool same_dacl = false;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &dacl, nullptr, &raw) == ERROR_SUCCESS) {
    const LocalDescriptor found(raw);
    owned = OwnedByAdministrators(owner);
    wchar_t* text = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(raw, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                             nullptr)) {
      same_dacl = std::wstring(text) == kAdministratorsOnly;
      LocalFree(text);
    }
  }
  if (!owned) {
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) {
      SetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, administrators, nullptr, nullptr, nullptr);
    }
  }
  if (!same_dacl) RestrictToAdministrators(path);
}

}  // namespace

FileLock::FileLock(const std::string& path) : handle_(std::make_unique<Handle>()) {
  const LocalDescriptor rights = Descriptor(kAdministratorsOnly);
  // Not inheritable: a program this one starts and leaves running must not keep the folder locked.
  SECURITY_ATTRIBUTES made_so{sizeof made_so, rights.get(), FALSE};
  // Opened for writing, and shared for reading and writing only, so that the next updater can
  // open it to find the lock taken, but nobody can delete or rename it while it is held. The name
  // itself, never what a link or junction planted there leads to.
  handle_->file = win32::Handle(
      CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, rights ? &made_so : nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle_->file.valid()) {
    failure_ = LastOsError().message;
    // A folder, or a junction or link to one, cannot be opened without backup semantics: what
    // bears the name is told by what it is, never opened through.
    const PathKind kind = KindOf(path);
    if (kind == PathKind::kLink || kind == PathKind::kFolder || kind == PathKind::kOther) {
      planted_ = true;
      failure_ = kind == PathKind::kLink ? kRefusedLink : kRefusedNotRegular;
    }
    return;
  }
  const auto refuse = [this](const std::string& reason, bool planted) {
    failure_ = reason;
    planted_ = planted;
    handle_->file.Close();
  };
  if (GetFileType(handle_->file.get()) != FILE_TYPE_DISK) {
    refuse(kRefusedNotRegular, true);
    return;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle_->file.get(), &info)) {
    refuse(LastOsError().message, false);
    return;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refuse(kRefusedLink, true);
    return;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    refuse(kRefusedNotRegular, true);
    return;
  }
  // Checked before its owner or ACL is touched: the other name's file is not this program's.
  if (info.nNumberOfLinks > 1) {
    refuse(kRefusedSecondName, true);
    return;
  }
  MakeAdministratorsOnly(handle_->file.get(), path);
  OVERLAPPED whole{};
  if (LockFileEx(handle_->file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
    state_ = State::kHeld;
  } else if (GetLastError() == ERROR_LOCK_VIOLATION) {
    state_ = State::kTakenByOther;
  } else {
    failure_ = LastOsError().message;
  }
}

// Closing the handle gives the lock back; the system does so too when the process ends.
FileLock::~FileLock() = default;

}  // namespace platform

#include <windows.h>

#include "platform/folder_lock.h"
#include "platform/win32/handle.h"
#include "platform/win32/utf16.h"

namespace platform {

struct FileLock::Handle {
  win32::Handle file;
};

FileLock::FileLock(const std::string& path) : handle_(std::make_unique<Handle>()) {
  // Not inheritable: a program this one starts and leaves running must not keep the folder locked.
  handle_->file =
      win32::Handle(CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle_->file.valid()) return;
  // The name itself, never what a link or junction planted there leads to.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle_->file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    handle_->file.Close();
    return;
  }
  OVERLAPPED whole{};
  if (LockFileEx(handle_->file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
    state_ = State::kHeld;
  } else {
    state_ = GetLastError() == ERROR_LOCK_VIOLATION ? State::kTakenByOther : State::kUnavailable;
  }
}

// Closing the handle gives the lock back; the system does so too when the process ends.
FileLock::~FileLock() = default;

}  // namespace platform

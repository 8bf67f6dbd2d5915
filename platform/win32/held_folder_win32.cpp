#include <windows.h>

#include <string>

#include "platform/held_folder.h"
#include "platform/own_files.h"
#include "platform/win32/handle.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

void Tell(std::string* why, const std::string& reason) {
  if (why != nullptr) *why = reason;
}

std::wstring NameOf(const std::string& path) {
  std::wstring wide = win32::WidePath(path);
  while (wide.size() > 7 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  return wide;
}

// The reparse point itself, never what it leads to. share decides whether the holder lets the
// folder be renamed or removed meanwhile.
HANDLE OpenFolder(const std::string& path, DWORD share) {
  return CreateFileW(NameOf(path).c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool IsPlainFolder(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

HeldFolder::HeldFolder(const std::string& path, std::string* why) : path_(path) {
  // Without FILE_SHARE_DELETE: while held, nobody can rename the folder away or remove it, so its
  // name keeps leading to it until the run ends.
  win32::Handle opened(OpenFolder(path, FILE_SHARE_READ | FILE_SHARE_WRITE));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!opened.valid()) {
    Tell(why, "it cannot be opened (system error " + std::to_string(GetLastError()) + ")");
  } else if (!GetFileInformationByHandle(opened.get(), &info)) {
    Tell(why, "it cannot be examined");
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    Tell(why, kRefusedLink);
  } else if (!IsPlainFolder(info)) {
    Tell(why, kRefusedNotFolder);
  } else {
    handle_ = opened.release();
  }
}

HeldFolder::~HeldFolder() { Release(); }

HeldFolder::HeldFolder(HeldFolder&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
  other.handle_ = nullptr;
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

void HeldFolder::Release() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

bool HeldFolder::Held() const { return handle_ != nullptr; }

std::string HeldFolder::ReachedAs() const { return path_; }

}  // namespace platform

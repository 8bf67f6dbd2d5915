/*
 * Keeps a folder open by handle, so that it can later be told whether the path still leads to that
 * same folder. The constructor opens the path and keeps the handle only for a real folder, neither
 * link nor junction. StillAt and NamePin then open the path afresh and compare the two handles by
 * volume serial number and file index. The kept handle shares deletion, so it stops no rename; a
 * NamePin does, for as long as it lives.
 */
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

// The first 7 characters stay, since a drive's root needs its backslash: "\\?\C:\" is left whole,
// while "\\?\C:\a\" becomes "\\?\C:\a".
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
  win32::Handle opened(OpenFolder(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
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
    // Released, or the local's destructor would close the handle on return, as it does in the
    // refused cases.
    handle_ = opened.release();
  }
}

HeldFolder::~HeldFolder() { Release(); }

HeldFolder::HeldFolder(HeldFolder&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
  other.handle_ = nullptr;
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  if (this != &other) {
    // The handle held so far is closed first, or it would leak; the self-check keeps an object
    // from closing the one it is to keep.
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

namespace {

// True when `named`, opened by the folder's name, is the folder `held`.
bool SameFolder(HANDLE held, HANDLE named) {
  // A file index is unique only within its volume, so the serial number must match too. With
  // nothing held the answer is false.
  BY_HANDLE_FILE_INFORMATION held_info{};
  BY_HANDLE_FILE_INFORMATION named_info{};
  return held != nullptr && named != nullptr && named != INVALID_HANDLE_VALUE &&
         GetFileInformationByHandle(held, &held_info) && GetFileInformationByHandle(named, &named_info) &&
         IsPlainFolder(named_info) && named_info.dwVolumeSerialNumber == held_info.dwVolumeSerialNumber &&
         named_info.nFileIndexHigh == held_info.nFileIndexHigh && named_info.nFileIndexLow == held_info.nFileIndexLow;
}

}  // namespace

bool HeldFolder::StillAt(std::string* why) const {
  // Closed again on return, so the answer holds for this moment only; a NamePin makes it last.
  const win32::Handle again(OpenFolder(path_, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
  if (!SameFolder(static_cast<HANDLE>(handle_), again.get())) {
    Tell(why, kRefusedReplaced);
    return false;
  }
  return true;
}

HeldFolder::NamePin::NamePin(const HeldFolder& folder) {
  // Without FILE_SHARE_DELETE: while this handle is open, the folder can be neither renamed away
  // nor removed, so its name keeps leading to it.
  win32::Handle pin(OpenFolder(folder.path_, FILE_SHARE_READ | FILE_SHARE_WRITE));
  // On a mismatch `pin` closes itself here, and whatever now bears the name is not kept open.
  if (!SameFolder(static_cast<HANDLE>(folder.handle_), pin.get())) return;
  handle_ = pin.release();
  pinned_ = true;
}

HeldFolder::NamePin::~NamePin() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace platform

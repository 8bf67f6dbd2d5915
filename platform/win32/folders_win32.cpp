#include <windows.h>

#include "platform/files.h"
#include "platform/own_files.h"
#include "platform/win32/folders.h"
#include "platform/win32/utf16.h"

// Folder work through the Windows API on "\\?\" paths: the C runtime's stat and the standard
// library's folder functions stop at MAX_PATH, and 7-Zip extracts deeper than that.
namespace platform {
namespace win32 {
namespace {

// Where the path's root ends: "\\?\C:\" or "\\?\UNC\server\share\", below which nothing is made.
std::size_t RootLength(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    const std::size_t server_end = path.find(L'\\', 8);
    if (server_end == std::wstring::npos) return path.size();
    const std::size_t share_end = path.find(L'\\', server_end + 1);
    return share_end == std::wstring::npos ? path.size() : share_end + 1;
  }
  if (path.starts_with(L"\\\\?\\")) return 7;
  return 3;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Removes what the folder holds; links and junctions are removed as links, never entered.
bool EmptyWide(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool whole = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + name;
    // 7-Zip restores the read-only attribute it finds in a package: that must not keep a file.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool is_link =
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
    if (is_folder && !is_link) {
      if (!EmptyWide(path + L"\\")) whole = false;
      if (!RemoveDirectoryW(path.c_str())) whole = false;
    } else if (is_folder) {
      if (!RemoveDirectoryW(path.c_str())) whole = false;
    } else if (!DeleteFileW(path.c_str())) {
      whole = false;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return whole;
}

}  // namespace

bool CreateFoldersWide(const std::wstring& path) {
  std::wstring folder = path;
  while (folder.size() > RootLength(folder) && folder.ends_with(L'\\')) folder.pop_back();
  if (IsFolder(folder)) return true;
  const std::size_t cut = folder.find_last_of(L'\\');
  if (cut != std::wstring::npos && cut >= RootLength(folder)) CreateFoldersWide(folder.substr(0, cut));
  CreateDirectoryW(folder.c_str(), nullptr);
  return IsFolder(folder);
}

}  // namespace win32

bool EmptyFolder(const std::string& folder) {
  std::wstring start = win32::WidePath(folder);
  if (!start.ends_with(L'\\')) start += L'\\';
  // A start folder that is a junction or link is not emptied: what it leads to is not ours.
  if (KindOf(folder) != PathKind::kFolder) return false;
  return win32::EmptyWide(start);
}

bool RegularFileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(win32::WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace platform

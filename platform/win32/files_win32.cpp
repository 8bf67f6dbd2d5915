#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/own_files.h"
#include "platform/paths.h"
#include "platform/win32/copy_beside.h"
#include "platform/win32/folders.h"
#include "platform/win32/temporary_beside.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

// Only links and junctions lead elsewhere. Other reparse points (deduplicated, compressed by the
// system, cloud placeholders) are ordinary files and folders to whoever reads them; the tag of a
// reparse point is in dwReserved0.
bool IsLink(const WIN32_FIND_DATAW& found) {
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  constexpr DWORD kAppExecLink = 0x8000001B;  // IO_REPARSE_TAG_APPEXECLINK, missing from older headers
  return found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT ||
         found.dwReserved0 == kAppExecLink;
}

void ListFolder(const std::wstring& folder, bool every_link, std::vector<std::string>& out,
                std::vector<std::string>* unreadable) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(win32::LongPathForm(folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    if (unreadable != nullptr && GetLastError() != ERROR_FILE_NOT_FOUND) unreadable->push_back(win32::Narrow(folder));
    return;
  }
  std::vector<std::wstring> files;
  std::vector<std::wstring> folders;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Junctions and links are never followed: they may lead anywhere on the machine.
    if (IsLink(found)) {
      if (every_link) files.push_back(name);
    } else if (is_folder) {
      folders.push_back(name);
    } else {
      files.push_back(name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::wstring& name : files) out.push_back(win32::Narrow(folder + name));
  for (const std::wstring& name : folders) ListFolder(folder + name + L"\\", every_link, out, unreadable);
}

}  // namespace

std::string RunningProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return win32::Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

bool CreateFolders(const std::string& path) { return win32::CreateFoldersWide(win32::WidePath(path)); }

bool FileExists(const std::string& path) {
  return GetFileAttributesW(win32::WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(win32::WidePath(path).c_str()) != FALSE; }

OwnedFile OpenFile(const std::string& path, const char* mode) {
  return OwnedFile(_wfopen(win32::WidePath(path).c_str(), win32::Widen(mode).c_str()));
}

OtherWriters WhoElseMayChange(const std::string&) { return OtherWriters::kNone; }

bool RenameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExW(win32::WidePath(from).c_str(), win32::WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool CopyFileReplacing(const std::string& from, const std::string& to, const std::function<void()>& after_each_step,
                       SourceLinks links) {
  const std::wstring destination = win32::WidePath(to);
  win32::TemporaryBeside copy = win32::CopyBeside(win32::WidePath(from), destination, after_each_step, links);
  // Written to the disk before it takes the name: a power cut after the rename must find the whole
  // copy (a backup copy above all), not an empty file under the name the earlier copy had.
  return copy.ok() && copy.Flush() && copy.Commit(destination);
}

bool WriteProgramFile(const std::string& path, std::string_view bytes) {
  const std::wstring destination = win32::WidePath(path);
  win32::TemporaryBeside file(destination);
  if (!file.ok()) return false;
  if (!file.Write(bytes.data(), bytes.size())) return false;
  return file.Commit(destination);
}

std::vector<std::string> ListFilesBelow(const std::string& folder, bool every_link,
                                        std::vector<std::string>* unreadable_folders) {
  std::vector<std::string> out;
  std::wstring start = win32::Widen(folder);
  if (!start.ends_with(L'\\') && !start.ends_with(L'/')) start += L'\\';
  // A folder that is not there has nothing to list; one below it that cannot be opened is told. A
  // start folder that is a junction or link is never entered, as no folder below it is.
  if (GetFileAttributesW(win32::LongPathForm(start).c_str()) == INVALID_FILE_ATTRIBUTES) return out;
  if (KindOf(folder) == PathKind::kLink) return out;
  ListFolder(start, every_link, out, unreadable_folders);
  return out;
}

}  // namespace platform

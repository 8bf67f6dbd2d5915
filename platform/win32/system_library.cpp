/*
 * Loads libraries from the system folder, choosing between a search flag and a full path by what
 * the loader supports.
 */
#include "platform/win32/system_library.h"

#include <vector>

namespace platform::win32 {

bool LibrarySearchFlagsKnown() {
  // Looked up, not imported: a program that imported it would not start on such a Windows 7.
  static const bool known = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories") != nullptr;
  return known;
}

std::wstring SystemLibraryPath(const std::wstring& name) {
  std::vector<wchar_t> folder(MAX_PATH);
  UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  // A folder that fits returns its length without the null; one that does not returns the size
  // needed, and the call is repeated with more room.
  if (length >= folder.size()) {
    folder.resize(length + 1);
    length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  }
  if (length == 0 || length >= folder.size()) return {};
  std::wstring path(folder.data(), length);
  // Only a root folder already ends in a backslash.
  if (!path.ends_with(L'\\')) path += L'\\';
  return path + name;
}

HMODULE LoadSystemLibrary(const std::wstring& name) {
  if (LibrarySearchFlagsKnown()) return LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const std::wstring path = SystemLibraryPath(name);
  if (path.empty()) return nullptr;
  // With a full path, this flag makes the search for the library's own dependencies start in its
  // folder.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace platform::win32

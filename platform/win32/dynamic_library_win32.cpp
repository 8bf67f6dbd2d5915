#include <windows.h>

#include "platform/dynamic_library.h"
#include "platform/win32/system_library.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

HMODULE Load(const std::string& name) {
  const std::wstring wide = win32::Widen(name);
  // A bare name is looked for where the program's library search allows (the system folder once
  // it is restricted); where the search cannot be restricted, only the system folder's file is
  // loaded, by its full path.
  if (wide.find_first_of(L"\\/") == std::wstring::npos) {
    if (win32::LibrarySearchFlagsKnown()) return LoadLibraryExW(wide.c_str(), nullptr, 0);
    const std::wstring system_path = win32::SystemLibraryPath(wide);
    return system_path.empty() ? nullptr : LoadLibraryExW(system_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  // A full path: the libraries it needs come from its own folder and the system's, never the
  // program's. Without the search flags (Windows 7 without KB2533623) the altered search does
  // the same: the library's folder takes the program's place, and the current folder has left
  // the search (RestrictLibrarySearch).
  if (win32::LibrarySearchFlagsKnown()) {
    return LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  return LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& name) : handle_(Load(name)) {}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace platform

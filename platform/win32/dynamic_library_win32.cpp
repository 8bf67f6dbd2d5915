#include <windows.h>

#include "platform/dynamic_library.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

HMODULE Load(const std::string& name) {
  const std::wstring wide = win32::Widen(name);
  // A bare name is looked for where the program's library search allows (the system folder).
  if (wide.find_first_of(L"\\/") == std::wstring::npos) return LoadLibraryExW(wide.c_str(), nullptr, 0);
  // A full path: the libraries it needs come from its own folder and the system's, never the
  // program's. Systems without the search flags (Windows 7 without KB2533623) refuse them.
  HMODULE module =
      LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return module;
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

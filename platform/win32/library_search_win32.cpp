#include <windows.h>
// The delay-load helper's notification hook, through which the delay-loaded system libraries are
// taken from the system folder by full path.
#include <delayimp.h>

#include <vector>

#include "platform/library_search.h"
#include "platform/win32/system_library.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

// Firebird's installer records its folder here (the 32-bit view for the 32-bit program, whose
// client library must be 32-bit too).
constexpr wchar_t kFirebirdInstances[] = L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";

std::wstring RegisteredFirebirdFolder() {
  DWORD size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kFirebirdInstances, L"DefaultInstance", RRF_RT_REG_SZ, nullptr, nullptr,
                   &size) != ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return {};
  }
  std::wstring folder(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kFirebirdInstances, L"DefaultInstance", RRF_RT_REG_SZ, nullptr, folder.data(),
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  folder.resize(wcsnlen(folder.c_str(), folder.size()));
  if (!folder.empty() && !folder.ends_with(L'\\')) folder += L'\\';
  return folder;
}

// The system libraries that are not KnownDLLs are delay-loaded (CRYPT32, bcrypt, secur32), and the
// helper loads them by bare name: without the search flags that finds a copy planted in the
// program's folder first. Loaded here instead, from the system folder only. No exception may
// leave a loader callback.
FARPROC WINAPI LoadDelayedFromSystemFolder(unsigned notification, PDelayLoadInfo info) noexcept {
  if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) return nullptr;
  const std::string name(info->szDll);
  return reinterpret_cast<FARPROC>(win32::LoadSystemLibrary(std::wstring(name.begin(), name.end())));
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

void RestrictLibrarySearch() {
  __pfnDliNotifyHook2 = &LoadDelayedFromSystemFolder;
  // Present from Windows 8, and on Windows 7 with update KB2533623: looked up, not imported.
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const auto set_default_directories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (set_default_directories != nullptr && set_default_directories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // Without it the current folder at least leaves the search; the program's own folder stays in
  // it, so every library is then loaded by full path (DynamicLibrary, the delay-load hook).
  SetDllDirectoryW(L"");
}

std::string FirebirdClientPath(const std::string& file_name, const std::string& program_folder) {
  const std::wstring name = win32::Widen(file_name);
  // Firebird's own installation first: it lies where only administrators write, while the
  // program folder often lets every user put a library there for the elevated updater to load.
  if (const std::wstring installed = RegisteredFirebirdFolder(); !installed.empty()) {
    // Firebird 3 and later keep the client in the installation's root, 2.5 in its bin folder.
    for (const std::wstring& candidate : {installed + name, installed + L"bin\\" + name}) {
      if (IsFile(candidate)) return win32::Narrow(candidate);
    }
  }
  // A machine without a Firebird installation reaches the product's server with the client the
  // product keeps beside its programs.
  return win32::Narrow(win32::Widen(program_folder) + name);
}

}  // namespace platform

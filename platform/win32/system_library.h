#pragma once

#include <windows.h>

#include <string>

namespace platform::win32 {

// Whether the loader knows the search flags (LOAD_LIBRARY_SEARCH_*, SetDefaultDllDirectories):
// Windows 8 and later, Windows 7 only with update KB2533623. Without them the program's own folder
// comes first in every search by bare name, and only a full path keeps it out.
bool LibrarySearchFlagsKnown();

// The full path of a library in the system folder (SysWOW64 for the 32-bit program, through the
// system's redirection).
std::wstring SystemLibraryPath(const std::wstring& name);

// Loads a library by bare name from the system folder only: with the search flags where they are
// known, else by its full path there.
HMODULE LoadSystemLibrary(const std::wstring& name);

}  // namespace platform::win32

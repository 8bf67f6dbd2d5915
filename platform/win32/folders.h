#pragma once

#include <string>

namespace platform::win32 {

// Creates the folder (a path in the form WidePath gives) with all missing parents; true when it
// exists afterwards.
bool CreateFoldersWide(const std::wstring& path);

}  // namespace platform::win32

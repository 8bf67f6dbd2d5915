#pragma once

#include <string>

namespace platform {

// Makes the system look for a library loaded by bare name in its own folder only, never in the
// program's folder (often writable by every user, while the updater runs elevated) or the current
// one; where Windows cannot restrict the search (Windows 7 without KB2533623), the delay-loaded
// system libraries are loaded by their full path in the system folder instead. Called first thing
// in main; nothing to do on POSIX, whose loader never looks there.
void RestrictLibrarySearch();

// The full path the Firebird client library (file_name) is loaded from: the one in the folder
// where Firebird is installed (as the system records it), else the program folder's copy (which
// fails to load when there is none). On POSIX the bare name, for the system's loader.
std::string FirebirdClientPath(const std::string& file_name, const std::string& program_folder);

}  // namespace platform

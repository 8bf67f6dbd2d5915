#include <windows.h>

#include "platform/folder_move.h"
#include "platform/win32/utf16.h"

namespace platform {

bool MoveFolder(const std::string& from, const std::string& to) {
  // No MOVEFILE_REPLACE_EXISTING (which a folder does not take) and no MOVEFILE_COPY_ALLOWED: a
  // name on the same volume only, failing when something bears the new name. A junction or link
  // at `from` is moved itself, as its own entry.
  return MoveFileExW(win32::WidePath(from).c_str(), win32::WidePath(to).c_str(), 0) != FALSE;
}

}  // namespace platform

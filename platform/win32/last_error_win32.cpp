/*
 * Gives the calling thread's last Windows error as its code and the system's text for it.
 */
#include <windows.h>

#include "platform/last_error.h"
#include "platform/win32/utf16.h"

namespace platform {

OsError LastOsError() {
  OsError e;
  // Read first, as the calls below may overwrite it.
  e.code = GetLastError();
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, e.code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n > 0 && text != nullptr) {
    std::wstring message(text, n);
    // System messages end in a line break, which would split the caller's line.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
      message.pop_back();
    }
    e.message = win32::Narrow(message);
  }
  if (text != nullptr) LocalFree(text);
  // Reading the message must not change what a later caller reads.
  SetLastError(e.code);
  return e;
}

}  // namespace platform

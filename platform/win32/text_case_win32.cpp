/*
 * Uppercases UTF-8 text by widening it to UTF-16, uppercasing that copy in place and narrowing it
 * back.
 */
#include <windows.h>

#include "platform/text_case.h"
#include "platform/win32/utf16.h"

namespace platform {

std::string UpperCase(std::string_view text) {
  std::wstring wide = win32::Widen(std::string(text));
  if (!wide.empty()) CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return win32::Narrow(wide);
}

}  // namespace platform

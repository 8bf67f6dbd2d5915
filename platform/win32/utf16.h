#pragma once

#include <string>

namespace platform::win32 {

// Strings are UTF-8 inside the program and UTF-16 at the Windows API.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
std::string NarrowFromCodePage(const std::string& text, unsigned code_page);

}  // namespace platform::win32

#pragma once

#include <string>

namespace platform::win32 {

// Strings are UTF-8 inside the program and UTF-16 at the Windows API.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
std::string NarrowFromCodePage(const std::string& text, unsigned code_page);

// A path as the Windows API takes it: UTF-16, made absolute, in the "\\?\" form ("\\?\UNC\" for
// a share), which lifts MAX_PATH: without it a folder deeper than 260 characters cannot be listed
// and one of 248 cannot be created. Every path the program hands to a file API goes through here,
// once. Paths already in a device form ("\\?\", "\\.\") are left as they are.
std::wstring WidePath(const std::string& utf8);
std::wstring LongPathForm(std::wstring path);
// The path without the "\\?\" prefix, as the program shows and compares paths.
std::wstring WithoutLongPathPrefix(const std::wstring& path);

}  // namespace platform::win32

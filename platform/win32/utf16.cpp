/*
 * Converts text between UTF-8, other code pages and UTF-16, and gives paths the prefixed form that
 * file calls take. The converters call the system twice, first to measure and then to fill a
 * string of that size. They pass explicit lengths, so no terminator is counted or written.
 */
#include "platform/win32/utf16.h"

#include <windows.h>

namespace platform::win32 {

std::wstring Widen(const std::string& utf8) {
  // The API rejects a source length of 0 as an error, so empty text returns before it.
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string NarrowFromCodePage(const std::string& text, unsigned code_page) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return Narrow(wide);
}

std::wstring WidePath(const std::string& utf8) { return LongPathForm(Widen(utf8)); }

std::wstring LongPathForm(std::wstring path) {
  if (path.empty()) return path;
  // Windows does not turn slashes into backslashes in a prefixed path, so it is done here.
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
  // The prefixed form is taken literally: "." and ".." must be resolved, and a relative path made
  // absolute, before it is added.
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  // The measuring call counts the terminator and the filling call does not: "C:\a" needs 5 and
  // writes 4, hence the resize below.
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return path;
  full.resize(written);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return full;
}

std::wstring WithoutLongPathPrefix(const std::wstring& path) {
  // Tested first, because this form also starts with the shorter prefix: "\\?\UNC\srv\x" becomes
  // "\\srv\x".
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

}  // namespace platform::win32

/*
 * Fits UTF-8 text and paths to the OEM code page, by way of UTF-16. One strict conversion serves
 * both: text it cannot hold exactly raises an exception, while such a path is swapped for its
 * short form, or returned unchanged when none can be had.
 */
#include <windows.h>

#include <optional>
#include <stdexcept>

#include "platform/batch_text.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

// The text in the OEM code page; nothing when a character has no exact form there (no best-fit
// look-alikes: "ã" must not become "a").
std::optional<std::string> InOemCodePage(const std::wstring& wide) {
  // WideCharToMultiByte fails on a length of zero, which would read below as text with no exact
  // form.
  if (wide.empty()) return std::string();
  const int length = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  const int size =
      WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0, nullptr, &lossy);
  if (size <= 0 || lossy) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), length, out.data(), size, nullptr, &lossy);
  if (lossy) return std::nullopt;
  return out;
}

}  // namespace

std::string ToBatchFileText(const std::string& utf8) {
  std::optional<std::string> text = InOemCodePage(win32::Widen(utf8));
  if (!text) {
    throw std::runtime_error("the batch file's text has characters that code page " + std::to_string(GetOEMCP()) +
                             " cannot hold");
  }
  return *text;
}

std::string BatchFilePath(const std::string& path) {
  if (InOemCodePage(win32::Widen(path))) return path;
  const std::wstring long_form = win32::WidePath(path);
  const DWORD needed = GetShortPathNameW(long_form.c_str(), nullptr, 0);
  if (needed == 0) return path;
  std::wstring short_form(needed, L'\0');
  const DWORD written = GetShortPathNameW(long_form.c_str(), short_form.data(), needed);
  // The size asked for counts the terminating null, a successful result does not: 13 needed, 12
  // written. A result not below `needed` means the path did not fit.
  if (written == 0 || written >= needed) return path;
  short_form.resize(written);
  return win32::Narrow(win32::WithoutLongPathPrefix(short_form));
}

}  // namespace platform

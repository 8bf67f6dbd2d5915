/*
 * Reads the user's date and time separators from Windows, keeping DateSeparators' initial values
 * where that yields nothing.
 */
#include <windows.h>

#include <iterator>

#include "platform/date_separators.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

std::string LocaleText(LCTYPE item, const std::string& fallback) {
  wchar_t text[16] = {};
  const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, text, static_cast<int>(std::size(text)));
  // The count includes the terminating null: 0 is failure, 1 an empty text, "/" gives 2.
  if (n <= 1) return fallback;
  return win32::Narrow(std::wstring(text, static_cast<std::size_t>(n - 1)));
}

}  // namespace

DateSeparators UserDateSeparators() {
  DateSeparators separators;
  separators.date = LocaleText(LOCALE_SDATE, separators.date);
  separators.time = LocaleText(LOCALE_STIME, separators.time);
  return separators;
}

}  // namespace platform

/*
 * Reads the computer's name and reads or sets this process's environment variables, converting
 * between the program's narrow strings and the forms Windows takes.
 */
#include <windows.h>

#include <vector>

#include "platform/system_info.h"
#include "platform/win32/utf16.h"

namespace platform {

std::optional<std::string> SystemComputerName(std::size_t buffer_chars) {
  // The ANSI call, as the product's reports always named the computer in the ANSI code page.
  std::vector<char> buffer(buffer_chars + 1, '\0');
  DWORD size = static_cast<DWORD>(buffer_chars);
  // On success size becomes the length without the terminating null; a buffer too small for the
  // name gives nullopt.
  if (!GetComputerNameA(buffer.data(), &size)) return std::nullopt;
  return win32::NarrowFromCodePage(std::string(buffer.data(), size), CP_ACP);
}

std::string EnvironmentVariable(const std::string& name) {
  const std::wstring wide_name = win32::Widen(name);
  DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  // The sizing call counts the terminating null, so an empty variable gives 1 and 0 means the read
  // failed, usually because the variable is unset. Callers get an empty string for both.
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), n);
  value.resize(n);
  return win32::Narrow(value);
}

void SetEnvironmentValue(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(win32::Widen(name).c_str(), win32::Widen(value).c_str());
}

}  // namespace platform

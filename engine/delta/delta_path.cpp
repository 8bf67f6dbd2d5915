/*
 * Decides whether a manifest path may be used, returning a short reason or an empty string. The
 * path is first judged as a whole and byte by byte, then split at each "/" so that every component
 * can be held against the rules for names.
 */
#include "engine/delta/delta_path.h"

#include <string_view>

#include "platform/text_case.h"

namespace engine {
namespace {

// A Windows device name stays a device with any extension ("NUL.txt") and with blanks before it.
bool IsDeviceName(std::string_view component) {
  // The stem ends at the first dot, not the last, so "nul.tar.gz" is tested as "nul"; without a
  // dot it is the whole component.
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string upper = platform::UpperCase(stem);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  // COM1 to COM9 and LPT1 to LPT9 match; "COM0" and "COM10" do not.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

std::string WhyComponentIsRefused(std::string_view component) {
  // Comes from "a//b" or a trailing "/", and must be ruled out before back() is called below.
  if (component.empty()) return "it has an empty component";
  if (component == "." || component == "..") return "it has a \"" + std::string(component) + "\" component";
  if (component.back() == '.' || component.back() == ' ') {
    return "its component \"" + std::string(component) + "\" ends with a dot or a blank";
  }
  if (IsDeviceName(component)) return "its component \"" + std::string(component) + "\" is a Windows device name";
  return {};
}

}  // namespace

std::string WhyDeltaPathIsRefused(const std::string& path) {
  if (path.empty()) return "it is empty";
  if (path.front() == '/') return "it is absolute";
  if (path.size() >= 2 && path[1] == ':') return "it names a drive";
  for (const char c : path) {
    // As a signed char, the bytes of non-ASCII letters would be negative and pass for control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return "it holds a control character";
    if (c == '\\') return "it holds a \"\\\"";
    if (c == ':') return "it holds a \":\"";
    // Characters no Windows file name can hold; a wildcard would even be taken as one.
    if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') {
      return std::string("it holds a \"") + c + "\"";
    }
  }
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find('/', start);
    // For the last component end is npos, and substr cuts the oversized count down to the rest of
    // the path.
    const std::string why = WhyComponentIsRefused(std::string_view(path).substr(start, end - start));
    if (!why.empty()) return why;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

}  // namespace engine

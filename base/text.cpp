/*
 * Byte-wise text helpers that hold no state: trimming, ASCII case, number parsing, escaping and
 * splitting of paths. Letter case and blanks are judged by byte value, never by locale, so UTF-8
 * sequences pass through unchanged. The path functions share one set of delimiters, except that
 * ExtensionPart can be told to leave the colon out.
 */
#include "base/text.h"

#include <algorithm>
#include <charconv>

#include "platform/paths.h"

namespace base {
namespace {

// Where a path's folder part ends: Windows paths are read on every platform.
constexpr const char* kPathDelimiters = "\\/:";

}  // namespace

std::string TrimControl(const std::string& text) {
  // Without the cast, a UTF-8 byte above 127 would be negative where char is signed and would be
  // trimmed as a blank.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  // Stopping at first makes a text of blanks alone come out empty instead of running below its
  // start.
  std::size_t last = text.size();
  while (last > first && blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::string Trim(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // A character that is not blank was found above, so the search from the end cannot fail here.
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

std::string UpperAscii(std::string text) {
  for (char& c : text) c = UpperAscii(c);
  return text;
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (UpperAscii(text[i]) != UpperAscii(prefix[i])) return false;
  }
  return true;
}

std::int32_t StrToIntDef(const std::string& text, std::int32_t fallback) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars reads a leading "-" but not a "+", so the plus is stepped over here.
  if (first != last && *first == '+') ++first;
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  // The number must use up the whole text: "12a" stops at the "a" and gives the fallback, as do an
  // empty text and 2147483648, which is out of range.
  if (first == last || ec != std::errc() || end != last) return fallback;
  return value;
}

bool HoldsLineControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string EscapeControl(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      escaped += c;
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else {
      escaped += "\\x";
      // The high half of the byte comes first: 0x1B gives "1" and then "B", so "\x1B".
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 15];
    }
  }
  return escaped;
}

std::string FileNamePart(const std::string& path) {
  const std::size_t last = path.find_last_of(kPathDelimiters);
  return last == std::string::npos ? path : path.substr(last + 1);
}

std::string FolderPart(const std::string& path) {
  const std::size_t last = path.find_last_of(kPathDelimiters);
  std::string folder = last == std::string::npos ? std::string() : path.substr(0, last + 1);
  // A drive's colon is kept and a delimiter added after it; a bare file name gives the delimiter
  // alone.
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += platform::kPathDelim;
  return folder;
}

std::string_view ExtensionPart(std::string_view path, ExtensionDelimiters delimiters) {
  const std::size_t last = path.find_last_of(delimiters == ExtensionDelimiters::kSlashes ? "\\/" : kPathDelimiters);
  const std::size_t dot = path.rfind('.');
  // A dot before the last delimiter belongs to a folder: in "v1.2/readme" the dot is at 2 and the
  // slash at 4, so there is no extension.
  if (dot == std::string_view::npos || (last != std::string_view::npos && dot < last)) return {};
  return path.substr(dot);
}

}  // namespace base

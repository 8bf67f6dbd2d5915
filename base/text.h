#pragma once

#include <cstdint>
#include <string>

namespace base {

// The text without blanks and control characters (codes 0 to 32) at either end.
std::string TrimControl(const std::string& text);

std::string UpperAscii(std::string text);

// A whole decimal number with an optional sign that fits 32 bits, or the default.
std::int32_t StrToIntDef(const std::string& text, std::int32_t fallback);

// The part of a path after its last "\", "/" or ":".
std::string FileNamePart(const std::string& path);

// The part of a path up to and including its last "\", "/" or ":", ending with a delimiter.
std::string FolderPart(const std::string& path);

// Text a server sent, made safe for a run-log line or a report: every control character (codes 0
// to 31 and 127) becomes an escape ("\r", "\n", "\t", else "\x" and two hex digits), so the text
// can neither end a line nor forge the next one. Everything else stays as it is.
std::string EscapeControl(const std::string& text);

inline constexpr const char* kCrLf = "\r\n";

}  // namespace base

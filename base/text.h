#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// The text without blanks and control characters (codes 0 to 32) at either end.
std::string TrimControl(const std::string& text);

// The blanks a line of a settings or key file may carry around its values: space, tab and the
// line-end characters, so a file written with CR LF reads like one written with LF.
inline constexpr std::string_view kBlanksAndLineEnds = " \t\r\n";
// Space and tab only: lists read from the system, where a line end is not a blank.
inline constexpr std::string_view kSpaceAndTab = " \t";

// The text without any of the given blank characters at either end.
std::string Trim(std::string_view text, std::string_view blanks);

// Only the letters a to z change: names compare the same whatever the system's language.
inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string UpperAscii(std::string text);

// True when no byte of the text is above 127, so that UpperAscii upper-cases all its letters.
bool IsAscii(std::string_view text);

// True when the text begins with the prefix, the letters a to z matching either case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// A whole decimal number with an optional sign that fits 32 bits, or the default.
std::int32_t StrToIntDef(const std::string& text, std::int32_t fallback);

// The part of a path after its last "\", "/" or ":".
std::string FileNamePart(const std::string& path);

// The part of a path up to and including its last "\", "/" or ":", ending with a delimiter.
std::string FolderPart(const std::string& path);

// Which characters end the folder part of a path when its extension is looked for.
enum class ExtensionDelimiters {
  // "\", "/" and ":", as FileNamePart reads a path: a drive ("C:") or a stream ("a.dll:x") ends
  // the name before it.
  kSlashesAndColon,
  // "\" and "/" only: for a name a folder listing gave, where ":" is an ordinary character of a
  // POSIX file name.
  kSlashes,
};

// The extension of the path's file name: from the last dot, the dot included, when no delimiter
// follows that dot; empty otherwise. A view into path, letter case kept.
std::string_view ExtensionPart(std::string_view path, ExtensionDelimiters delimiters);

// Text a server sent, made safe for a run-log line or a report: every control character (codes 0
// to 31 and 127) becomes an escape ("\r", "\n", "\t", else "\x" and two hex digits), so the text
// can neither end a line nor forge the next one. Everything else stays as it is.
std::string EscapeControl(const std::string& text);

// True when the text holds a character below 32 (CR, LF, TAB and the rest): one that could end a
// header line or a record's line.
bool HoldsLineControl(std::string_view text);

inline constexpr const char* kCrLf = "\r\n";

}  // namespace base

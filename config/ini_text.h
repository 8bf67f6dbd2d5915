#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace config {

// One "key=value" line of an INI text: where its value sits, so it can be read or replaced.
struct SettingLine {
  std::string section;          // upper-cased
  std::string key;              // upper-cased
  std::string value;            // trimmed
  std::size_t value_begin = 0;  // offsets of the trimmed value inside the whole text
  std::size_t value_end = 0;
};

// Calls visit for every "key=value" line of the text, in order, with the section above it. A
// UTF-8 byte order mark at the start is skipped; blank lines, lines starting with ";" or "#" and
// lines without "=" are passed over. Section names, keys and values lose their blanks (space, tab,
// CR, LF) at either end, so a file with CR LF line ends reads like one with LF.
void ForEachSetting(const std::string& text, const std::function<void(const SettingLine&)>& visit);

}  // namespace config

/*
 * Walks an INI text line by line, remembers the latest section and passes each setting to the
 * visitor together with its value's offsets. The offsets count from the start of the whole text,
 * mark included, so a caller can cut a value out and put another in its place.
 */
#include "config/ini_text.h"

#include "base/text.h"

namespace config {

void ForEachSetting(const std::string& text, const std::function<void(const SettingLine&)>& visit) {
  std::string section;
  std::size_t begin = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    const std::string trimmed = base::Trim(line, base::kBlanksAndLineEnds);
    if (!trimmed.empty() && trimmed[0] != ';' && trimmed[0] != '#') {
      if (trimmed.front() == '[' && trimmed.back() == ']') {
        section = base::UpperAscii(base::Trim(trimmed.substr(1, trimmed.size() - 2), base::kBlanksAndLineEnds));
      } else if (std::size_t eq = line.find('='); eq != std::string::npos) {
        SettingLine setting;
        setting.section = section;
        setting.key = base::UpperAscii(base::Trim(line.substr(0, eq), base::kBlanksAndLineEnds));
        setting.value = base::Trim(line.substr(eq + 1), base::kBlanksAndLineEnds);
        // For "Key = abc" starting at offset 10, the value is found at 6 in the line, so it runs
        // from 16 to 19. A value of blanks alone gets equal offsets.
        std::size_t value_at = line.find_first_not_of(" \t", eq + 1);
        setting.value_begin = begin + (value_at == std::string::npos ? line.size() : value_at);
        setting.value_end = setting.value_begin + setting.value.size();
        visit(setting);
      }
    }
    begin = end + 1;
  }
}

}  // namespace config

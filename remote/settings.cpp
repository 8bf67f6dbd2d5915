/*
 * Turns INI text into Settings. LoadSettings reads the whole file, passes it to ParseSettings and
 * then checks who may read it. ParseSettings goes line by line, remembering the current section; a
 * repeated key takes its last value.
 */
#include "remote/settings.h"

#include <fstream>
#include <sstream>

#include "platform/files.h"

namespace remote {
namespace {

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  std::size_t last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

Settings ParseSettings(const std::string& text) {
  Settings settings;
  std::istringstream in(text);
  std::string line;
  std::string section;
  bool first_line = true;
  while (std::getline(in, line)) {
    // A UTF-8 byte order mark left in place would hide a "[Remote]" on the first line, and the
    // keys below it would be ignored.
    if (first_line && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    first_line = false;
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // A lone "[" fails the second test, so the length minus 2 cannot wrap around.
    if (line.front() == '[' && line.back() == ']') {
      section = Upper(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    // Only the first "=" splits, so a value may contain more of them.
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Upper(Trim(line.substr(0, eq)));
    std::string value = Trim(line.substr(eq + 1));
    if (section == "REMOTE") {
      if (key == "URLDIRECTORY") settings.url_directory = value;
      else if (key == "CLIENTCONTROLURL") settings.client_control_url = value;
      else if (key == "CLIENTCONTROLSECRET") settings.client_control_secret = Secret(std::move(value));
      else if (key == "CAFILE") settings.ca_file = value;
    } else if (section == "DATABASE") {
      if (key == "PASSWORD") settings.database_password = Secret(std::move(value));
    }
  }
  return settings;
}

Settings LoadSettings(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  Settings settings = ParseSettings(text.str());
  // Only a file with a secret has to be restricted, so the check waits for the parsed values.
  const bool holds_secret = !settings.client_control_secret.Empty() || !settings.database_password.Empty();
  if (holds_secret && platform::ReadableByOthers(path)) {
    throw SettingsError(path +
                        " holds secrets but other users may read it; restrict it to its owner "
                        "(chmod 600) and start again");
  }
  return settings;
}

}  // namespace remote

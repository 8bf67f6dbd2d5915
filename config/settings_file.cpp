#include "config/settings_file.h"

#include <fstream>
#include <sstream>

#include "config/secrets.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/secret_protection.h"

namespace config {
namespace {

std::string ReadWholeFile(const std::string& path, bool& found) {
  std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
  found = static_cast<bool>(in);
  std::ostringstream text;
  if (found) text << in.rdbuf();
  return text.str();
}

}  // namespace

Settings LoadSettings(const std::string& path) {
  bool found = false;
  const std::string text = ReadWholeFile(path, found);
  if (!found) return {};
  switch (platform::WhoElseMayChange(path)) {
    case platform::OtherWriters::kNone:
      break;
    case platform::OtherWriters::kGroupOrOthers:
      throw SettingsError(path +
                          " may be changed by other users (group or others may write it); make it writable by "
                          "its owner only (chmod go-w) and start again");
    case platform::OtherWriters::kAnotherOwner:
      throw SettingsError(path +
                          " belongs to another user than the one running the updater; give it to this user or "
                          "to root (chown) and start again");
  }
  Settings settings = ParseSettings(text);
  if (HoldsSecret(settings) && platform::ReadableByOthers(path)) {
    if (platform::SecretsNeedProtection()) {
      throw SettingsError(path +
                          " holds secrets but users other than SYSTEM and the Administrators may read it; run "
                          "\"VexaUpdate --protect-settings\" as administrator, which restricts it to them, and "
                          "start again");
    }
    throw SettingsError(path +
                        " holds secrets but other users may read it; restrict it to its owner "
                        "(chmod 600) and start again");
  }
  UnprotectSecrets(settings, path);
  return settings;
}

}  // namespace config

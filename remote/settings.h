#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "remote/secret.h"

namespace remote {

// The values the program needs that are neither published remotely nor kept by the product.
struct Settings {
  std::string url_directory;       // base address of the URL directory, ends with "/"
  std::string client_control_url;  // client-control database root, no trailing "/"
  Secret client_control_secret;
  std::string ca_file;  // optional extra trusted CA bundle
  Secret database_password;
};

// A settings file that cannot be used; the message never holds a secret value.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kSettingsFileName = "VexaUpdate.ini";

// Reads the settings from an INI text. Unknown sections and keys are ignored.
Settings ParseSettings(const std::string& text);

// Reads the settings file; a missing file gives empty settings. Refuses (SettingsError) a file
// holding a secret when users other than its owner may read it, and, where the system protects
// secrets, a secret that is still plain.
Settings LoadSettings(const std::string& path);

// The settings text with every secret value that `protect` maps to a stored form replaced by that
// form; everything else, line ends included, stays as it was.
std::string ProtectSecretsInText(const std::string& text,
                                 const std::function<std::optional<std::string>(const std::string&)>& protect);

}  // namespace remote

#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/settings.h"

namespace config {

// The secrets of the settings file are [Remote] ClientControlSecret and [Database] Password.

// True when the settings hold a secret value.
bool HoldsSecret(const Settings& settings);

// Maps a secret, by its name as written in the file ("[Database] Password") and its value, to the
// form to store instead; nothing leaves the value as it is. May throw to refuse the file.
using SecretProtector = std::function<std::optional<std::string>(const std::string& name, const std::string& value)>;

// The settings text with every secret value that `protect` maps to a stored form replaced by that
// form; everything else, line ends included, stays as it was.
std::string ProtectSecretsInText(const std::string& text, const SecretProtector& protect);

// Where the system protects secrets, turns the settings' secrets, read from the file at `path`,
// back into their plain values. A secret protected on another computer is left out, with a note
// that names it and the file; a secret that is still plain is refused (SettingsError). Where the
// system does not protect secrets, nothing changes.
void UnprotectSecrets(Settings& settings, const std::string& path);

}  // namespace config

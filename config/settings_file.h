#pragma once

#include <string>

#include "config/settings.h"

namespace config {

// Reads the settings file; a missing file gives empty settings. Refuses (SettingsError) a file
// that users other than the one running may change (it decides which package runs with the
// program's rights), a file holding a secret when users other than its owner (on Windows: other
// than SYSTEM and the Administrators) may read it, and, where the system protects secrets, a
// secret that is still plain. A secret protected on another computer is left out, with a note.
// A file holding a secret on a volume that keeps no access rights (FAT32, exFAT, some shares) is
// refused with that cause named: nothing there can keep other users from reading it.
Settings LoadSettings(const std::string& path);

// What the file's access allows, as far as its secrets are concerned.
struct SecretsAccess {
  bool holds_secret = false;
  bool readable_by_others = false;
  bool volume_keeps_access_rights = true;
  bool system_protects_secrets = false;  // Windows: secrets are kept protected by the system
};
// Why the file's secrets may not be used; empty when they may.
std::string SecretsAccessProblem(const std::string& path, const SecretsAccess& access);

// The refusal for secrets on a volume without access rights (also --protect-settings's).
std::string NoAccessRightsText(const std::string& path);

}  // namespace config

#pragma once

#include <string>

#include "config/settings.h"

namespace config {

// Reads the settings file; a missing file gives empty settings. Refuses (SettingsError) a file
// that users other than the one running may change (it decides which package runs with the
// program's rights), a file holding a secret when users other than its owner (on Windows: other
// than SYSTEM and the Administrators) may read it, and, where the system protects secrets, a
// secret that is still plain. A secret protected on another computer is left out, with a note.
Settings LoadSettings(const std::string& path);

}  // namespace config

#pragma once

#include <string>

#include "config/settings.h"

namespace app {

// Path of the settings file beside the running program.
std::string SettingsPath();

// The settings beside the running program; throws config::SettingsError when they may not be used.
config::Settings LoadProgramSettings();

// Rewrites the plain secrets of the settings file beside the program in their protected form.
// Returns the exit code; reports on stdout/stderr without ever printing a secret.
int ProtectProgramSettings();

}  // namespace app

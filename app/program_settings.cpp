#include "app/program_settings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "config/secrets.h"
#include "config/settings_file.h"
#include "engine/planted_names.h"
#include "engine/program_folder.h"
#include "platform/file_access.h"
#include "platform/paths.h"
#include "platform/secret_protection.h"

namespace app {

std::string SettingsPath() { return engine::ProgramFolder() + config::kSettingsFileName; }

config::Settings LoadProgramSettings() { return config::LoadSettings(SettingsPath()); }

namespace {

// Machine-scope protection lets every local user decrypt the secrets: the file itself must be
// readable by the administrators alone.
int Restrict(const std::string& path) {
  if (!platform::RestrictToAdministrators(path)) {
    std::cerr << "VexaUpdate: cannot restrict " << path << " to SYSTEM and the Administrators\n";
    return 2;
  }
  std::cout << "Only SYSTEM and the Administrators may read or change " << path << "\n";
  return 0;
}

}  // namespace

int ProtectProgramSettings() {
  if (!platform::SecretsNeedProtection()) {
    std::cerr << "VexaUpdate: secrets are protected by the settings file's permissions on this system "
                 "(chmod 600); nothing to do\n";
    return 2;
  }
  const std::string path = SettingsPath();
  // No ACL can be set there: the secrets would stay readable by everybody, protected or not.
  if (!platform::VolumeKeepsAccessRights(path)) {
    std::cerr << "VexaUpdate: " << config::NoAccessRightsText(path) << "\n";
    return 2;
  }
  const std::filesystem::path file = platform::PathFromUtf8(path);
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "VexaUpdate: cannot read " << path << "\n";
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  in.close();

  int protected_count = 0;
  std::string rewritten;
  try {
    rewritten = config::ProtectSecretsInText(
        text.str(), [&protected_count, &path](const std::string& name, const std::string& value) {
          if (platform::UnprotectSecret(value)) return std::optional<std::string>();  // already protected
          // Protecting that text would make the program use it as the secret itself.
          if (platform::HasProtectedForm(value)) {
            throw config::SettingsError(name + " in " + path +
                                        " is protected on another computer: write the plain value again");
          }
          ++protected_count;
          return std::optional<std::string>(platform::ProtectSecret(value));
        });
  } catch (const std::exception& e) {
    std::cerr << "VexaUpdate: " << e.what() << "\n";
    return 2;
  }
  if (protected_count == 0) {
    std::cout << "No plain secret in " << path << "\n";
    return Restrict(path);
  }
  // Written beside the file and moved over it, so the settings are never left half-written; the
  // new file is restricted before it takes the old one's place.
  std::filesystem::path temporary = file;
  temporary += ".new";
  {
    // Never written through a link or into a file with a second name: what was planted at the
    // name is moved aside, with a run-log entry, and the copy made in its place.
    platform::OwnedFile out = engine::OpenOwnFileMovingPlant(engine::ProgramFolder(), platform::Utf8FromPath(temporary),
                                                             platform::OwnOpen::kWrite);
    const bool written = out && std::fwrite(rewritten.data(), 1, rewritten.size(), out.get()) == rewritten.size();
    if (!out.Close() || !written) {
      std::cerr << "VexaUpdate: cannot write " << platform::Utf8FromPath(temporary) << "\n";
      return 2;
    }
  }
  std::error_code ec;
  if (!platform::RestrictToAdministrators(platform::Utf8FromPath(temporary))) {
    std::filesystem::remove(temporary, ec);
    std::cerr << "VexaUpdate: cannot restrict " << path << " to SYSTEM and the Administrators\n";
    return 2;
  }
  std::filesystem::rename(temporary, file, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    std::cerr << "VexaUpdate: cannot replace " << path << "\n";
    return 2;
  }
  std::cout << "Protected " << protected_count << " secret(s) in " << path << "\n";
  return Restrict(path);
}

}  // namespace app

/*
 * Reads the settings file and decides whether it may be used. LoadSettings gathers what the
 * platform says about the file's writers and readers, and SecretsAccessProblem turns the answers
 * about readers into a refusal text, or an empty one, without asking the system itself. The order
 * matters: writers are checked before the text is parsed, and readers before the secrets are
 * unprotected.
 */
#include "config/settings_file.h"

#include <fstream>
#include <sstream>

#include "config/secrets.h"
#include "platform/file_access.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/secret_protection.h"

namespace config {
namespace {

// found tells a file that could not be opened from an empty one, since both give an empty text.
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
  SecretsAccess access;
  access.holds_secret = HoldsSecret(settings);
  if (access.holds_secret) {
    access.readable_by_others = platform::ReadableByOthers(path);
    // The volume is asked about only when others may read the file; otherwise true will do, as
    // SecretsAccessProblem returns before looking at it.
    access.volume_keeps_access_rights = !access.readable_by_others || platform::VolumeKeepsAccessRights(path);
    access.system_protects_secrets = platform::SecretsNeedProtection();
  }
  const std::string problem = SecretsAccessProblem(path, access);
  if (!problem.empty()) throw SettingsError(problem);
  UnprotectSecrets(settings, path);
  return settings;
}

std::string NoAccessRightsText(const std::string& path) {
  return path +
         " holds secrets, but its volume keeps no access rights (no persistent ACLs or file modes: FAT32, exFAT, "
         "some network shares), so every user may read it and nothing can restrict it; move the program folder "
         "to a volume that keeps them (NTFS) or take the secrets out of the file, and start again";
}

std::string SecretsAccessProblem(const std::string& path, const SecretsAccess& access) {
  // Without a secret LoadSettings leaves the other fields at their defaults, so nothing may be
  // concluded from them before this test.
  if (!access.holds_secret || !access.readable_by_others) return {};
  // Said first: the remedies below cannot work there.
  if (!access.volume_keeps_access_rights) return NoAccessRightsText(path);
  // The volume keeps access rights here, so a command can restrict the file: the updater's own
  // where the system protects secrets, chmod elsewhere.
  if (access.system_protects_secrets) {
    return path +
           " holds secrets but users other than SYSTEM and the Administrators may read it; run "
           "\"VexaUpdate --protect-settings\" as administrator, which restricts it to them, and start again";
  }
  return path + " holds secrets but other users may read it; restrict it to its owner (chmod 600) and start again";
}

}  // namespace config

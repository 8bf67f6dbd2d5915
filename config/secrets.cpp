/*
 * Handles the secrets of the settings in two directions: ProtectSecretsInText rewrites the file's
 * text with stored forms, and UnprotectSecrets turns loaded values back into plain ones. The first
 * works on raw text through ForEachSetting, so comments and layout survive; the second changes a
 * Settings already parsed. Both use the same two names in what they report.
 */
#include "config/secrets.h"

#include <utility>

#include "config/ini_text.h"
#include "platform/secret_protection.h"

namespace config {
namespace {

constexpr const char* kClientControlSecretName = "[Remote] ClientControlSecret";
constexpr const char* kDatabasePasswordName = "[Database] Password";

// ForEachSetting upper-cases sections and keys, so these literals must be upper case to match.
bool IsSecret(const SettingLine& s) {
  return (s.section == "REMOTE" && s.key == "CLIENTCONTROLSECRET") || (s.section == "DATABASE" && s.key == "PASSWORD");
}

// A secret as the administrator writes it in the file.
std::string SecretName(const SettingLine& s) {
  // Meant for lines that passed IsSecret: whatever is not in the remote section is named as the
  // database password.
  return s.section == "REMOTE" ? kClientControlSecretName : kDatabasePasswordName;
}

}  // namespace

bool HoldsSecret(const Settings& settings) {
  return !settings.client_control_secret.Empty() || !settings.database_password.Empty();
}

std::string ProtectSecretsInText(const std::string& text, const SecretProtector& protect) {
  std::string result;
  std::size_t copied = 0;
  ForEachSetting(text, [&](const SettingLine& s) {
    if (!IsSecret(s) || s.value.empty()) return;
    std::optional<std::string> stored = protect(SecretName(s), s.value);
    if (!stored) return;
    // Copies the untouched stretch before the value. In "[Database]\nPassword=abc\n" the value
    // runs from 20 to 23: offsets 0 to 20 are copied, the stored form follows, and copying resumes
    // at 23. This relies on the settings being visited in text order.
    result.append(text, copied, s.value_begin - copied);
    result += *stored;
    copied = s.value_end;
  });
  // Adds what follows the last replaced value, or the whole text when nothing was replaced.
  result.append(text, copied, std::string::npos);
  return result;
}

void UnprotectSecrets(Settings& settings, const std::string& path) {
  if (!platform::SecretsNeedProtection()) return;
  const std::pair<Secret*, const char*> secrets[] = {{&settings.client_control_secret, kClientControlSecretName},
                                                     {&settings.database_password, kDatabasePasswordName}};
  for (const auto& [secret, name] : secrets) {
    if (secret->Empty()) continue;
    // Unprotecting is tried first; only when it fails does the form of the value decide between
    // leaving it out and refusing the file.
    std::optional<std::string> plain = platform::UnprotectSecret(secret->Reveal());
    if (plain) {
      *secret = Secret(std::move(*plain));
    } else if (platform::HasProtectedForm(secret->Reveal())) {
      // Protected on another computer (a moved folder, a reinstalled system). The secrets only
      // feed the client code and the reporting level, so the update itself goes on without it.
      *secret = Secret();
      settings.notes.push_back(std::string(name) + " in " + path +
                               " is protected on another computer and was left out; write the plain value "
                               "again and run \"VexaUpdate --protect-settings\" as administrator");
    } else {
      // Reached when the value does not even have the protected form, so it is taken as plain
      // text. Throwing here stops the loop, so a later secret is not looked at.
      throw SettingsError(path +
                          " holds a secret that is not protected by this computer; run "
                          "\"VexaUpdate --protect-settings\" as administrator and start again");
    }
  }
}

}  // namespace config

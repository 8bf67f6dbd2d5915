#pragma once

#include <optional>
#include <string>

namespace platform {

// True where secrets in the settings file must be stored protected by the system (Windows).
bool SecretsNeedProtection();

// The stored form of a secret: the system's protection (machine scope) in text form. Throws
// std::runtime_error when the system refuses.
std::string ProtectSecret(const std::string& plain);

// The plain secret from its stored form; nothing when the text is not a protected value or the
// system cannot unprotect it.
std::optional<std::string> UnprotectSecret(const std::string& stored);

// True when the text has the stored form of a protected secret, whether or not this computer can
// unprotect it: one protected on another computer (a moved program folder, a reinstalled system)
// has the form but no longer decrypts here.
bool HasProtectedForm(const std::string& stored);

}  // namespace platform

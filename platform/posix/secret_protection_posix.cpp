#include <stdexcept>

#include "platform/secret_protection.h"

namespace platform {

// Here a secret is protected by the settings file's permissions instead.
bool SecretsNeedProtection() { return false; }

std::string ProtectSecret(const std::string&) {
  throw std::runtime_error("secrets are protected by the file's permissions on this system (chmod 600)");
}

std::optional<std::string> UnprotectSecret(const std::string&) { return std::nullopt; }

bool HasProtectedForm(const std::string&) { return false; }

}  // namespace platform

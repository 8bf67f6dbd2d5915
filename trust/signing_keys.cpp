/*
 * Gathers the public keys into one list; a single line that does not parse fails the whole call,
 * so no partial list is returned.
 */
#include "trust/signing_keys.h"

#include <stdexcept>

#include "trust/built_in_keys.h"

namespace trust {

std::vector<PublicKey> TrustedKeys(const std::vector<std::string>& from_settings) {
  std::vector<PublicKey> keys;
  const auto add = [&keys](const std::string& line, const char* where) {
    const auto key = ParsePublicKey(line);
    if (!key) throw std::runtime_error(std::string(where) + ": \"" + line + "\" is not a minisign public key");
    keys.push_back(*key);
  };
  // A null pointer ends the built-in table. Its keys are added first, so they fill the first
  // BuiltInKeyCount() places.
  for (const char* const* k = kBuiltInKeys; *k != nullptr; ++k) add(*k, "built-in key");
  for (const std::string& line : from_settings) add(line, "[Signature] PublicKeys");
  return keys;
}

std::size_t BuiltInKeyCount() {
  std::size_t count = 0;
  for (const char* const* k = kBuiltInKeys; *k != nullptr; ++k) ++count;
  return count;
}

}  // namespace trust

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trust {

using KeyId = std::array<std::uint8_t, 8>;

// A maker's public key as minisign writes it: the Base64 line of a ".pub" file, which holds the
// algorithm ("Ed"), the key id and the Ed25519 key.
struct PublicKey {
  KeyId id{};
  std::array<std::uint8_t, 32> key{};
};

// The key of a ".pub" Base64 line (blanks around it ignored); nothing when it is not one.
std::optional<PublicKey> ParsePublicKey(const std::string& base64_line);

// The key id as minisign prints it: the id read as a little-endian number, in upper-case hex
// without leading zeros.
std::string KeyIdText(const KeyId& id);

// The key with this id among the trusted ones, or null.
const PublicKey* FindKey(const std::vector<PublicKey>& keys, const KeyId& id);

}  // namespace trust

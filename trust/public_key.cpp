/*
 * Turns the Base64 line of a minisign public key into a key id and an Ed25519 key, prints such an
 * id, and finds a key by its id.
 */
#include "trust/public_key.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "trust/base64.h"

namespace trust {

std::optional<PublicKey> ParsePublicKey(const std::string& base64_line) {
  const auto bytes = DecodeBase64(base::Trim(base64_line, base::kBlanksAndLineEnds));
  // The size is tested before the bytes are looked at; 2 for the algorithm, 8 for the id and 32
  // for the key also give the offsets 2 and 10 below.
  if (!bytes || bytes->size() != 2 + 8 + 32 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  PublicKey key;
  std::memcpy(key.id.data(), bytes->data() + 2, key.id.size());
  std::memcpy(key.key.data(), bytes->data() + 10, key.key.size());
  return key;
}

std::string KeyIdText(const KeyId& id) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string text;
  // Runs from the last byte to the first: an id stored as 85 F1 ... 5E 78 prints as 785E...F185.
  for (std::size_t i = id.size(); i-- > 0;) {
    text += kHex[id[i] >> 4];
    text += kHex[id[i] & 0x0F];
  }
  // minisign prints the number without leading zeros.
  const std::size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? "0" : text.substr(first);
}

// The pointer leads into the caller's vector and holds only while that is neither changed nor
// destroyed. Of two keys with the same id, the first is found.
const PublicKey* FindKey(const std::vector<PublicKey>& keys, const KeyId& id) {
  const auto found = std::find_if(keys.begin(), keys.end(), [&id](const PublicKey& k) { return k.id == id; });
  return found == keys.end() ? nullptr : &*found;
}

}  // namespace trust

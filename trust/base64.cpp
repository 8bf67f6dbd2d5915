/*
 * Decodes standard Base64 through libsodium and refuses a text that is not used up to its last
 * character.
 */
#include "trust/base64.h"

#include <sodium.h>

#include "trust/sodium_init.h"

namespace trust {

std::optional<std::vector<unsigned char>> DecodeBase64(const std::string& text) {
  EnsureSodium();
  // Room for one group more than the whole ones: 10 characters get 2 * 3 + 3 = 9 bytes.
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports success even when it stops early, so the pointer must
  // be compared too.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace trust

#include "trust/file_sha256.h"

#include <sodium.h>

#include <cstdio>
#include <vector>

#include "platform/files.h"

namespace trust {

std::optional<std::string> Sha256HexOfFile(const std::string& path) {
  const platform::OwnedFile file = platform::OpenFile(path, "rb");
  if (!file) return std::nullopt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> block(1 << 20);
  std::size_t n = 0;
  while ((n = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
    crypto_hash_sha256_update(&state, block.data(), n);
  }
  if (std::ferror(file.get())) return std::nullopt;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

}  // namespace trust

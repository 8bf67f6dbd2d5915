/*
 * Checks the two Ed25519 signatures of a minisign file with libsodium: the global one over the
 * file signature and the trusted comment, and the one over the file itself. The second uses a
 * digest from StreamedHash when the signature is prehashed, and otherwise the content read into
 * memory. Neither check calls the other, so a caller that relies on both the comment and the file
 * needs both to be true.
 */
#include "trust/signature_check.h"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"
#include "trust/sodium_init.h"

namespace trust {
namespace {

std::vector<unsigned char> ReadWhole(const std::string& path, std::int64_t size) {
  const platform::OwnedFile file = platform::OpenFile(path, "rb");
  if (!file) throw std::runtime_error("cannot read " + path);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  // A file shorter than size throws instead of counting as a bad signature; bytes beyond size are
  // not read.
  if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    throw std::runtime_error("cannot read " + path);
  }
  return bytes;
}

}  // namespace

bool TrustedCommentSigned(const SignatureFile& signature, const PublicKey& key) {
  EnsureSodium();
  // The signature bytes come first and the comment follows with nothing between; another order
  // would make every genuine comment fail.
  std::vector<unsigned char> signed_bytes(signature.signature.begin(), signature.signature.end());
  signed_bytes.insert(signed_bytes.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  return crypto_sign_verify_detached(signature.global_signature.data(), signed_bytes.data(), signed_bytes.size(),
                                     key.key.data()) == 0;
}

bool FileSignatureValid(const SignatureFile& signature, const PublicKey& key, const std::string& path,
                        std::int64_t size, StreamedHash& streamed) {
  EnsureSodium();
  if (signature.prehashed) {
    const Blake2b512 digest = streamed.DigestOf(path, size);
    return crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) == 0;
  }
  // Tested before any memory is taken: exactly 67,108,864 bytes still pass, one more throws.
  if (size > kLegacySignedBytesMax) {
    throw std::runtime_error("a legacy signature covers more than " + std::to_string(kLegacySignedBytesMax) +
                             " bytes, more than is read into one block");
  }
  const std::vector<unsigned char> bytes = ReadWhole(path, size);
  return crypto_sign_verify_detached(signature.signature.data(), bytes.data(), bytes.size(), key.key.data()) == 0;
}

}  // namespace trust

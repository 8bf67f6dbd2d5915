#pragma once

#include <cstdint>
#include <string>

#include "trust/public_key.h"
#include "trust/signature_file.h"
#include "trust/streamed_hash.h"

namespace trust {

// True when the key signed the trusted comment together with the file's signature, as minisign
// does: a comment cannot be moved to another signature or changed.
bool TrustedCommentSigned(const SignatureFile& signature, const PublicKey& key);

// The most bytes a legacy ("Ed") signature may cover here: Ed25519 over the bytes themselves needs
// them in one block, which a 32-bit process may not find for a large package.
inline constexpr std::int64_t kLegacySignedBytesMax = std::int64_t{64} << 20;

// True when the signature is the key's over the file's first `size` bytes. A prehashed ("ED")
// signature uses the hash streamed while the file was written when it covers the file, otherwise
// reads the file once; a legacy ("Ed") signature covers the bytes themselves, which are read into
// memory (at most kLegacySignedBytesMax). Throws std::runtime_error when the file cannot be read
// or a legacy signature covers more.
bool FileSignatureValid(const SignatureFile& signature, const PublicKey& key, const std::string& path,
                        std::int64_t size, StreamedHash& streamed);

}  // namespace trust

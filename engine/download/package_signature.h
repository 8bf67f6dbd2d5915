#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/http_document.h"
#include "trust/public_key.h"
#include "trust/signature_file.h"
#include "trust/streamed_hash.h"
#include "trust/trusted_comment.h"

namespace engine {

class TdtmUpdate;

// The check of the update package against the maker's minisign signature published at the
// package's address + ".minisig". Failures are errors of the download (std::runtime_error with an
// "ERRO-01x" message); no message ever holds more of a key than its id.
//
//   ERRO-010  no signature, where one is required
//   ERRO-011  a signature that does not verify (malformed, comment or bytes not signed by the key)
//   ERRO-012  a signature by a key that is not trusted
//   ERRO-013  the signed version is not the published one
//   ERRO-014  the signed size is not the size received
//   ERRO-015  the signature has expired, or names no expiry
//   ERRO-016  a configured public key that is not one
//   ERRO-017  the signed version is older than the highest one verified here (a replayed package)
class PackageSignature {
 public:
  // The largest signature answer read: a ".minisig" file is about 300 bytes.
  static constexpr std::int64_t kMaxSignatureBytes = 64 * 1024;

  PackageSignature(TdtmUpdate& engine, std::string package_url, std::int32_t published_version);
  // The signature of a delta from the version `from`: its comment must name that version. A delta
  // without one, where none is required, is left to the caller, silently (Active() false).
  PackageSignature(TdtmUpdate& engine, std::string delta_url, std::int32_t published_version, std::int32_t from);
  ~PackageSignature();
  PackageSignature(const PackageSignature&) = delete;
  PackageSignature& operator=(const PackageSignature&) = delete;

  // Before the package: fetches the signature as the mode asks and checks all that does not need
  // the package (key, signed comment, version, expiry). Throws on a failure.
  void Fetch();

  // True when a signature was found and the package must match it.
  bool Active() const { return signature_.has_value(); }

  // A resumed package: its bytes held from an earlier run are hashed first, from the file.
  void PrimeHeldBytes(const std::string& path, std::int64_t held) {
    if (signature_) hash_.FeedFromFile(path, held);
  }

  // Follows the package's bytes as they are written, so the check need not read them again.
  net::THttpDocument::Tap Tap();

  // After the package arrived whole: its size and bytes against the signature. Records the
  // signed "policy=require" once the package matched. Throws on a failure.
  void CheckPackage(const std::string& path, std::int64_t size);

  // The size the signature binds, once Fetch found one.
  std::optional<std::int64_t> SignedSize() const { return signature_ ? terms_.size : std::nullopt; }

  // Whether the last check used the hash streamed while the package was written.
  bool HashWasStreamed() const { return hash_.LastDigestStreamed(); }

 private:
  std::string SignatureUrl() const { return package_url_ + ".minisig"; }
  // Fetch's parts: the signature's text, when the server published one (a missing one is failed
  // or told here, as the mode asks); then its key and signed comment, and the terms it signs.
  std::optional<std::string> Download(bool required);
  void Accept(const std::string& text, const std::vector<trust::PublicKey>& keys);
  void CheckTerms(const trust::PackageTerms& terms) const;
  [[noreturn]] void Fail(const std::string& code, const std::string& lines) const;

  TdtmUpdate& engine_;
  std::string package_url_;
  std::int32_t published_version_;
  std::optional<std::int32_t> delta_from_;
  std::optional<trust::SignatureFile> signature_;
  trust::PublicKey key_{};
  trust::PackageTerms terms_;
  trust::StreamedHash hash_;
};

}  // namespace engine

/*
 * Computes SHA-256 digests with libsodium, either in one pass over a whole file or in a running
 * state that takes blocks as they come and can be asked for its digest in between. Sha256HexOfFile
 * goes through DigestOfFile; RestartFromFile sends a file's first bytes through Update, so that
 * later blocks can follow on from them. Both file loops read at most 1 MiB at a time and let the
 * caller act between reads.
 */
#include "trust/file_sha256.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "trust/sodium_init.h"

namespace trust {
namespace {

// The parameter is a reference to an array, so sizeof gives its 32 bytes and not the size of a
// pointer; the text needs 2 * 32 + 1 = 65 characters with its closing NUL.
std::string Hex(const unsigned char (&digest)[crypto_hash_sha256_BYTES]) {
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

}  // namespace

std::optional<std::string> Sha256HexOfFile(const std::string& path) {
  const std::optional<FileDigest> digest = DigestOfFile(path, {});
  if (!digest) return std::nullopt;
  return digest->sha256;
}

std::optional<FileDigest> DigestOfFile(const std::string& path, const std::function<void()>& after_each_step) {
  const platform::OwnedFile file = platform::OpenFile(path, "rb");
  if (!file) return std::nullopt;
  EnsureSodium();
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> block(1 << 20);
  FileDigest result;
  std::uint64_t since_step = 0;
  std::size_t n = 0;
  while ((n = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
    crypto_hash_sha256_update(&state, block.data(), n);
    result.size += static_cast<std::int64_t>(n);
    since_step += n;
    // An empty function is skipped, as calling one would throw std::bad_function_call.
    if (after_each_step && since_step >= platform::kCopyStepBytes) {
      since_step = 0;
      after_each_step();
    }
  }
  // fread returns 0 at the end and on an error alike; without this check, a failed read would pass
  // off the digest of a part as the file's.
  if (std::ferror(file.get())) return std::nullopt;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  result.sha256 = Hex(digest);
  return result;
}

struct RunningSha256::State {
  crypto_hash_sha256_state sha;
};

RunningSha256::RunningSha256() : state_(std::make_unique<State>()) {
  EnsureSodium();
  Restart();
}

// Defined here, where State is complete: unique_ptr cannot delete a type that is only declared, as
// it is in the header.
RunningSha256::~RunningSha256() = default;

void RunningSha256::Restart() {
  crypto_hash_sha256_init(&state_->sha);
  size_ = 0;
}

void RunningSha256::Update(const char* data, std::size_t length) {
  crypto_hash_sha256_update(&state_->sha, reinterpret_cast<const unsigned char*>(data), length);
  size_ += static_cast<std::int64_t>(length);
}

std::string RunningSha256::HexSoFar() const {
  // Finalising uses up the state, so it is done on a copy and Update can go on with the original.
  crypto_hash_sha256_state copy = state_->sha;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&copy, digest);
  return Hex(digest);
}

// On false, the state keeps whatever was read before the failure, and Size() counts it; call
// Restart before feeding other data. With length 0 the file must still open, but nothing is read.
bool RunningSha256::RestartFromFile(const std::string& path, std::int64_t length,
                                    const std::function<void()>& after_each_step) {
  Restart();
  const platform::OwnedFile file = platform::OpenFile(path, "rb");
  if (!file) return false;
  std::vector<char> block(1 << 20);
  std::uint64_t since_step = 0;
  while (size_ < length) {
    // Never asks for bytes beyond length: 1,500,000 is read as 1,048,576 and then 451,424. Update
    // moves size_ on, which ends the loop.
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(length - size_, block.size()));
    const std::size_t n = std::fread(block.data(), 1, want, file.get());
    if (n == 0) return false;
    Update(block.data(), n);
    since_step += n;
    if (after_each_step && since_step >= platform::kCopyStepBytes) {
      since_step = 0;
      after_each_step();
    }
  }
  return true;
}

}  // namespace trust

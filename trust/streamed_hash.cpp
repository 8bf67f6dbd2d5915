/*
 * Hashes a file's bytes with BLAKE2b-512, either as they arrive or by reading them back in blocks.
 * Feed and FeedFromFile advance one running state: hashed_ counts the bytes in it, and usable_
 * tells whether they form an unbroken run from the start of the file. DigestOf finalises that
 * state when the count equals the size asked for, and otherwise falls back to HashFile, which
 * keeps a state of its own.
 */
#include "trust/streamed_hash.h"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "platform/files.h"
#include "trust/sodium_init.h"

namespace trust {
namespace {

constexpr std::size_t kReadBlock = 1 << 20;

}  // namespace

struct StreamedHash::State {
  crypto_generichash_state blake{};
  void Restart() { crypto_generichash_init(&blake, nullptr, 0, crypto_generichash_BYTES_MAX); }
  void Update(const void* data, std::size_t length) {
    crypto_generichash_update(&blake, static_cast<const unsigned char*>(data), length);
  }
  Blake2b512 Final() {
    Blake2b512 digest{};
    crypto_generichash_final(&blake, digest.data(), digest.size());
    return digest;
  }
};

StreamedHash::StreamedHash() : state_(std::make_unique<State>()) {
  EnsureSodium();
  state_->Restart();
}

StreamedHash::~StreamedHash() = default;

void StreamedHash::Feed(std::int64_t offset, const char* data, std::size_t length) {
  if (offset == 0) {
    state_->Restart();
    hashed_ = 0;
    usable_ = true;
  }
  if (!usable_) return;
  // With 100 bytes hashed, only offset 100 continues the run. A gap (150) or an overlap (50) stops
  // the streaming until offset 0 comes again or FeedFromFile succeeds.
  if (offset != hashed_) {
    usable_ = false;
    return;
  }
  state_->Update(data, length);
  hashed_ += static_cast<std::int64_t>(length);
}

bool StreamedHash::FeedFromFile(const std::string& path, std::int64_t length) {
  state_->Restart();
  hashed_ = 0;
  // Stays false until the whole length is read, so after a failed open or a short read DigestOf
  // hashes the file instead.
  usable_ = false;
  const platform::OwnedFile file = platform::OpenFile(path, "rb");
  if (!file) return false;
  std::vector<char> block(kReadBlock);
  while (hashed_ < length) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(length - hashed_, kReadBlock));
    const std::size_t got = std::fread(block.data(), 1, want, file.get());
    if (got == 0) return false;
    state_->Update(block.data(), got);
    hashed_ += static_cast<std::int64_t>(got);
    if (BetweenBlocks) BetweenBlocks();
  }
  usable_ = true;
  return true;
}

Blake2b512 StreamedHash::DigestOf(const std::string& path, std::int64_t size) {
  last_streamed_ = usable_ && hashed_ == size;
  if (last_streamed_) return state_->Final();
  return HashFile(path, size, BetweenBlocks);
}

Blake2b512 HashFile(const std::string& path, std::int64_t size, const std::function<void()>& between_blocks) {
  EnsureSodium();
  const platform::OwnedFile file = platform::OpenFile(path, "rb");
  if (!file) throw std::runtime_error("cannot read " + path);
  crypto_generichash_state blake;
  crypto_generichash_init(&blake, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> block(kReadBlock);
  std::int64_t done = 0;
  while (done < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(size - done, kReadBlock));
    const std::size_t got = std::fread(block.data(), 1, want, file.get());
    // Nothing read before `size` is reached means a short file or a read error; throwing keeps a
    // digest of partial data from being returned.
    if (got == 0) throw std::runtime_error("cannot read " + path);
    crypto_generichash_update(&blake, reinterpret_cast<const unsigned char*>(block.data()), got);
    done += static_cast<std::int64_t>(got);
    if (between_blocks) between_blocks();
  }
  Blake2b512 digest{};
  crypto_generichash_final(&blake, digest.data(), digest.size());
  return digest;
}

}  // namespace trust

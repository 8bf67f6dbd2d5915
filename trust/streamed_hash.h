#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace trust {

using Blake2b512 = std::array<std::uint8_t, 64>;

// The BLAKE2b-512 of a file, fed with its bytes as they are written, so that a large package is
// not read again to be checked. Bytes written at offset 0 start the hash anew (a transfer that
// starts over); bytes that do not continue where the last ones ended make the streamed hash
// unusable, and the file is then read once to hash it.
class StreamedHash {
 public:
  StreamedHash();
  ~StreamedHash();
  StreamedHash(const StreamedHash&) = delete;
  StreamedHash& operator=(const StreamedHash&) = delete;

  void Feed(std::int64_t offset, const char* data, std::size_t length);

  // Feeds the file's first `length` bytes from disk, starting the hash anew: a resumed transfer's
  // bytes held from before. False when they cannot all be read.
  bool FeedFromFile(const std::string& path, std::int64_t length);

  // The hash of the file's first `size` bytes: the streamed one when it covers exactly them,
  // otherwise read from the file. Throws std::runtime_error when the file cannot be read.
  Blake2b512 DigestOf(const std::string& path, std::int64_t size);

  // True when the last DigestOf came from the streamed bytes alone.
  bool LastDigestStreamed() const { return last_streamed_; }

  // Called between the blocks read from disk (a large package takes seconds), so that a window
  // lets its messages through.
  std::function<void()> BetweenBlocks;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::int64_t hashed_ = 0;
  bool usable_ = true;
  bool last_streamed_ = false;
};

// BLAKE2b-512 of the file's first `size` bytes, read from disk. Throws std::runtime_error when
// the file holds fewer bytes or cannot be read.
// between_blocks, when set, is called after each block read.
Blake2b512 HashFile(const std::string& path, std::int64_t size, const std::function<void()>& between_blocks = {});

}  // namespace trust

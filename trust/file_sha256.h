#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trust {

// The SHA-256 of a file's bytes in lower-case hexadecimal; nothing when it cannot be read.
std::optional<std::string> Sha256HexOfFile(const std::string& path);

// The same, with the number of bytes read, for a file that may be large: after_each_step is called
// after every platform::kCopyStepBytes or fewer read, so a window keeps answering.
struct FileDigest {
  std::int64_t size = 0;
  std::string sha256;  // lower-case hexadecimal
};
std::optional<FileDigest> DigestOfFile(const std::string& path, const std::function<void()>& after_each_step);

// A SHA-256 fed block by block, whose digest so far can be read at any point: the digest of a file's
// first bytes while the file grows.
class RunningSha256 {
 public:
  RunningSha256();
  ~RunningSha256();
  RunningSha256(const RunningSha256&) = delete;
  RunningSha256& operator=(const RunningSha256&) = delete;

  void Restart();
  void Update(const char* data, std::size_t length);
  // Bytes fed since the last Restart.
  std::int64_t Size() const { return size_; }
  // The digest of the bytes fed so far, in lower-case hexadecimal; feeding may go on.
  std::string HexSoFar() const;
  // Starts anew with the file's first `length` bytes; false when it holds fewer or cannot be read.
  // after_each_step as for DigestOfFile.
  bool RestartFromFile(const std::string& path, std::int64_t length, const std::function<void()>& after_each_step);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::int64_t size_ = 0;
};

}  // namespace trust

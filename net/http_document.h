#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace net {

// The body of an exchange: what a request sends and, once the answer arrives, what it received.
// It lives in memory by default; a download may stream it into a file instead, and Size() still
// counts the bytes received, so progress reads the same either way.
class THttpDocument {
 public:
  THttpDocument();
  ~THttpDocument();
  THttpDocument(const THttpDocument&) = delete;
  THttpDocument& operator=(const THttpDocument&) = delete;

  // Bytes held (memory) or written (file) since the last Clear.
  std::int64_t Size() const { return size_; }

  // The bytes held in memory; empty while streaming to a file.
  const std::string& Bytes() const { return memory_; }

  // Replaces the content by these bytes and returns to memory.
  void Assign(std::string bytes);

  // Empties the content: memory is freed, a file is truncated.
  void Clear();

  // From now on received bytes go to this file, created anew. Throws std::runtime_error when the
  // file cannot be created.
  void StreamToFile(const std::string& path);

  // Closes the file, if any, and returns to memory. Throws std::runtime_error when the file's
  // last bytes could not be written.
  void StreamToMemory();

  bool StreamingToFile() const { return file_ != nullptr; }

  // False when a file refused the bytes, or the tap failed on them.
  bool Append(const char* data, std::size_t length);

  // Sees every block once it is stored, with its offset in the body, so that a check can follow
  // the bytes as they arrive instead of reading them again. Clear keeps it. It must not throw;
  // if it does, the block counts as refused.
  using Tap = std::function<void(std::int64_t offset, const char* data, std::size_t length)>;
  void SetTap(Tap tap) { tap_ = std::move(tap); }

 private:
  std::string memory_;
  std::unique_ptr<std::ofstream> file_;
  std::string path_;
  std::int64_t size_ = 0;
  Tap tap_;
};

}  // namespace net

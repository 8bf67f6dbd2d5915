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

  // Empties the content: memory is freed, a file is cut back to its held bytes.
  void Clear();

  // From now on received bytes go to this file, created anew. Throws std::runtime_error when the
  // file cannot be created.
  void StreamToFile(const std::string& path);

  // Goes on with a body of which the file's first `held` bytes arrived earlier: the file keeps
  // them (anything after them is cut off) and received bytes are appended. Size() counts the held
  // bytes too. The session then asks only for the rest, with `validator` (an ETag or a date) so that
  // a changed body is sent whole; an answer that is not the rest drops the held bytes. Throws
  // std::runtime_error when the file cannot be opened.
  void ResumeFile(const std::string& path, std::int64_t held, const std::string& validator);

  // Bytes held from an earlier transfer; 0 when the body starts from nothing.
  std::int64_t Held() const { return held_; }
  const std::string& HeldValidator() const { return validator_; }

  // The whole body will come anew: the held bytes are forgotten and the file emptied.
  void DropHeld();

  // Hands what was written so far to the system; false when it could not be written.
  bool Flush();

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
  // Bytes for the file not written yet: blocks arrive in 16 KiB pieces and go out a MiB at a time
  // (the stream's own buffer passes any larger write straight through).
  std::string pending_;
  std::string path_;
  std::int64_t size_ = 0;
  std::int64_t held_ = 0;
  std::string validator_;
  Tap tap_;

  // Writes the pending bytes to the file; false when it refused them.
  bool WritePending();
};

}  // namespace net

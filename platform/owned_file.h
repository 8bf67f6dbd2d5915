#pragma once

#include <cstdio>
#include <utility>

namespace platform {

// Owns an open C stream and closes it on every path. A stream that was written to is closed with
// Close() where a failure matters: the last buffered bytes reach the file only then, so a failed
// close is a failed write; the destructor has nobody left to tell.
class OwnedFile {
 public:
  OwnedFile() = default;
  explicit OwnedFile(std::FILE* file) noexcept : file_(file) {}
  ~OwnedFile() { Close(); }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  OwnedFile(OwnedFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
  OwnedFile& operator=(OwnedFile&& other) noexcept {
    if (this != &other) {
      Close();
      file_ = std::exchange(other.file_, nullptr);
    }
    return *this;
  }

  std::FILE* get() const noexcept { return file_; }
  explicit operator bool() const noexcept { return file_ != nullptr; }

  // Flushes and closes the stream, which is released even when that fails. False when the flush
  // or the close failed, or when no stream was open.
  bool Close() noexcept { return file_ != nullptr && std::fclose(std::exchange(file_, nullptr)) == 0; }

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace platform

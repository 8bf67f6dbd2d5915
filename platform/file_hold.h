#pragma once

#include <memory>
#include <string>

namespace platform {

// Keeps a file from being written, renamed or deleted by anyone while this object lives, while it
// can still be read and run (Windows: an open handle that shares reading only). On POSIX, where an
// open file does not keep others out, nothing is held. Held() is false when it could not be opened.
class FileHold {
 public:
  explicit FileHold(const std::string& path);
  ~FileHold();
  FileHold(FileHold&&) noexcept;
  FileHold& operator=(FileHold&&) noexcept;

  bool Held() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform

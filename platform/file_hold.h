#pragma once

#include <memory>
#include <string>

namespace platform {

// Keeps a file from being written, renamed or deleted by anyone while this object lives, while it
// can still be read and run (Windows: an open handle that shares reading only). On POSIX, where an
// open file does not keep others out, the file is kept open and what it was when held is
// remembered instead, for Unchanged() to compare. Held() is false when it could not be opened
// (always on POSIX: nothing keeps others out there).
class FileHold {
 public:
  explicit FileHold(const std::string& path);
  ~FileHold();
  FileHold(FileHold&&) noexcept;
  FileHold& operator=(FileHold&&) noexcept;

  bool Held() const;

  // True when the path still names the file opened, and nothing has written to it, renamed it or
  // changed its size since (POSIX: the same device and inode, size, modification and change
  // times). On Windows, where the hold keeps every change out, the same as Held(). False when it
  // could not be opened.
  bool Unchanged() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform

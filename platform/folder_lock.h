#pragma once

#include <memory>
#include <string>

namespace platform {

// An exclusive lock on a file, held by the operating system for this process: it ends with the
// process however the process ends (a kill included), so a crashed holder never leaves it taken.
// The file itself stays; only the lock on it counts.
class FileLock {
 public:
  enum class State {
    kHeld,          // this process holds the lock
    kTakenByOther,  // another process holds it
    kUnavailable,   // the lock file could not be opened (a read-only folder, say)
  };

  // Creates the file when missing and tries to lock it without waiting.
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  State state() const { return state_; }

 private:
  State state_ = State::kUnavailable;
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace platform

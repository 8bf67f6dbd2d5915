#pragma once

#include <memory>
#include <string>

namespace platform {

// An exclusive lock on a file, held by the operating system for this process: it ends with the
// process however the process ends (a kill included), so a crashed holder never leaves it taken.
// The file itself stays; only the lock on it counts.
//
// Users must not be able to take it: whoever can open the file can lock it and so stop every
// update. The file is made for the administrators only (Windows: SYSTEM and the Administrators,
// inheritance cut; POSIX: its owner only), and a file found with other rights is given those
// again before it is locked.
class FileLock {
 public:
  enum class State {
    kHeld,          // this process holds the lock
    kTakenByOther,  // another process holds it
    kUnavailable,   // the lock could not be tried: no file to lock (a folder of that name, say)
  };

  // Creates the file when missing and tries to lock it without waiting.
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  State state() const { return state_; }
  // The system's reason when the state is kUnavailable; empty otherwise.
  const std::string& failure() const { return failure_; }
  // True when the state is kUnavailable because what bears the name is no lock file of its own:
  // a link or junction, a folder, a FIFO, device or socket, or a file with a second name (a hard
  // link to a file elsewhere, which is neither locked nor given other rights: it is somebody
  // else's as well). failure() is then one of platform::kRefusedLink, kRefusedNotRegular and
  // kRefusedSecondName, and nothing of it is held open, so that it can be moved aside.
  bool planted() const { return planted_; }

 private:
  State state_ = State::kUnavailable;
  std::string failure_;
  bool planted_ = false;
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace platform

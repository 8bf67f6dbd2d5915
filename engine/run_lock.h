#pragma once

#include <memory>
#include <string>

#include "engine/work_names.h"
#include "platform/folder_lock.h"

namespace engine {

// What a second updater says, in its error box or on stderr, before it ends without a step.
inline constexpr const char* kAnotherUpdateRunning = "another update is running in this folder";
// The file in the program folder whose lock the running updater holds.

// One updater per program folder: held for one run (the window's, a run without a window, a
// rollback), from before its first service command until it ends. The system gives it back when
// the process ends, however it ends.
//
// What was planted at the lock file's name (a link, a folder, a FIFO, a file with a second name)
// would stop every run for good: it is moved aside, with a run-log entry (planted_names.h), and
// the lock file made in its place.
class RunLock {
 public:
  explicit RunLock(const std::string& program_folder);

  bool Held() const { return lock_->state() == platform::FileLock::State::kHeld; }
  // True when another updater holds this folder; then this one must do nothing.
  bool HeldByAnother() const { return lock_->state() == platform::FileLock::State::kTakenByOther; }
  // Why the lock could not be taken when no other updater holds it (a folder in the lock file's
  // place, say): a run that cannot hold the folder must not run, or two could run together.
  // Empty when the lock is held or held by another.
  std::string FailureText() const;
  // The text a refused run shows (stderr, the error box) and logs: kAnotherUpdateRunning or
  // FailureText().
  std::string RefusalText() const;

 private:
  std::string path_;
  std::unique_ptr<platform::FileLock> lock_;
};

// The run log's entry for a run that could not take the folder's lock: the operation's name,
// CR LF and the refusal's text.
std::string LockRefusalLogEntry(const RunLock& lock);

}  // namespace engine

#pragma once

#include <string>

#include "platform/folder_lock.h"

namespace engine {

// What a second updater says, in its error box or on stderr, before it ends without a step.
inline constexpr const char* kAnotherUpdateRunning = "another update is running in this folder";
// The file in the program folder whose lock the running updater holds.
inline constexpr const char* kLockFileName = "VexaUpdate.lock";

// One updater per program folder: held from before the first service command until the program
// ends. The system gives it back when the process ends, however it ends.
class RunLock {
 public:
  explicit RunLock(const std::string& program_folder);

  // True when another updater holds this folder; then this one must do nothing.
  bool HeldByAnother() const { return lock_.state() == platform::FileLock::State::kTakenByOther; }

 private:
  platform::FileLock lock_;
};

}  // namespace engine

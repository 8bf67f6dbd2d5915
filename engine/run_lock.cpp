#include "engine/run_lock.h"

#include "base/text.h"
#include "engine/planted_names.h"
#include "engine/work_names.h"

namespace engine {

RunLock::RunLock(const std::string& program_folder)
    : path_(program_folder + kLockFileName), lock_(std::make_unique<platform::FileLock>(path_)) {
  if (!lock_->planted()) return;
  // The refused lock holds nothing of what bears the name, so that it can be moved; tried once
  // more, then a new plant is refused like any lock that cannot be taken.
  if (MovePlantAside(program_folder, path_, lock_->failure())) {
    lock_.reset();
    lock_ = std::make_unique<platform::FileLock>(path_);
  }
}

std::string RunLock::FailureText() const {
  if (lock_->state() != platform::FileLock::State::kUnavailable) return {};
  const std::string reason = lock_->failure().empty() ? "unknown error" : lock_->failure();
  return "the lock file \"" + path_ + "\" cannot be locked (" + reason +
         "), so this run cannot hold the folder against another updater: nothing was done";
}

std::string RunLock::RefusalText() const {
  if (HeldByAnother()) return kAnotherUpdateRunning;
  return FailureText();
}

std::string LockRefusalLogEntry(const RunLock& lock) {
  return "Falha(22) TravaPasta" + std::string(base::kCrLf) + lock.RefusalText();
}

}  // namespace engine

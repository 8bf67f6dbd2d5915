#include "engine/run_lock.h"

#include "base/text.h"
#include "engine/work_names.h"

namespace engine {

RunLock::RunLock(const std::string& program_folder) : path_(program_folder + kLockFileName), lock_(path_) {}

std::string RunLock::FailureText() const {
  if (lock_.state() != platform::FileLock::State::kUnavailable) return {};
  const std::string reason = lock_.failure().empty() ? "unknown error" : lock_.failure();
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

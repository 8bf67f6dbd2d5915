#include "engine/run_lock.h"

namespace engine {

// A folder where no lock file can be made (read-only, say) is not held against the run: there the
// update's own steps fail and say why.
RunLock::RunLock(const std::string& program_folder) : lock_(program_folder + kLockFileName) {}

}  // namespace engine

#pragma once

#include <functional>
#include <string>

namespace platform {

// What the system's service manager says of a service.
struct ServiceState {
  enum class Kind {
    kUnknown,  // the manager could not be asked
    kRunning,
    kNotRunning,  // installed, but stopped, starting, stopping or paused
    kMissing,     // not installed, or marked for deletion
  };
  Kind kind = Kind::kUnknown;
  // What was found, for a run-log line: "stopped", "not installed (1060)", ...
  std::string found;
  // kNotRunning and settled in the stopped state (not starting, stopping or paused).
  bool stopped = false;
};

// Asks the service manager for the state of the named service. On Windows that is the Service
// Control Manager. Elsewhere there is none: a command "SC" found on PATH stands in for Windows'
// sc.exe ("SC QUERY name", its "STATE : 4 RUNNING" line or "FAILED 1060"), and without one the
// state is unknown. while_waiting is called at least every 50 ms while the answer is awaited.
ServiceState QueryServiceState(const std::string& name, const std::function<void()>& while_waiting);

}  // namespace platform

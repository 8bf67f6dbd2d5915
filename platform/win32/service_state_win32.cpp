/*
 * Asks the service control manager for one service and turns the answer into a kind, a readable
 * text and a stopped flag. The manager is opened first, then the service, then its status is read,
 * each with no more access than the query needs. A service that does not exist or is marked for
 * deletion counts as missing. After other failures the state goes back as it was constructed.
 */
#include <windows.h>

#include "platform/service_state.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

// Owns one manager or service handle. Copying is deleted because two owners would close the same
// handle twice.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE h) : h_(h) {}
  ~ServiceHandle() {
    if (h_ != nullptr) CloseServiceHandle(h_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return h_; }

 private:
  SC_HANDLE h_;
};

const char* StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "stopped";
    case SERVICE_START_PENDING:
      return "starting";
    case SERVICE_STOP_PENDING:
      return "stopping";
    case SERVICE_RUNNING:
      return "running";
    case SERVICE_CONTINUE_PENDING:
      return "continuing";
    case SERVICE_PAUSE_PENDING:
      return "pausing";
    case SERVICE_PAUSED:
      return "paused";
  }
  // Reached only for a value outside the seven states above.
  return "in an unknown state";
}

}  // namespace

// The manager answers at once: nothing to wait for.
ServiceState QueryServiceState(const std::string& name, const std::function<void()>&) {
  ServiceState state;
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.get() == nullptr) return state;
  ServiceHandle service(OpenServiceW(manager.get(), win32::Widen(name).c_str(), SERVICE_QUERY_STATUS));
  if (service.get() == nullptr) {
    const DWORD error = GetLastError();
    // Only these two errors prove the service missing. Another one, such as denied access, says
    // nothing about that and leaves the state untouched.
    if (error == ERROR_SERVICE_DOES_NOT_EXIST || error == ERROR_SERVICE_MARKED_FOR_DELETE) {
      state.kind = ServiceState::Kind::kMissing;
      state.found = error == ERROR_SERVICE_DOES_NOT_EXIST ? "not installed (1060)" : "marked for deletion (1072)";
    }
    return state;
  }
  SERVICE_STATUS_PROCESS status = {};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                            &needed)) {
    // The deletion mark can also show up here, after the open has succeeded.
    if (GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE) {
      state.kind = ServiceState::Kind::kMissing;
      state.found = "marked for deletion (1072)";
    }
    return state;
  }
  // Only SERVICE_RUNNING counts as running. A paused service gives kNotRunning with the text
  // "paused" and stopped false, so stopped tells a finished stop from the states in between.
  state.kind =
      status.dwCurrentState == SERVICE_RUNNING ? ServiceState::Kind::kRunning : ServiceState::Kind::kNotRunning;
  state.found = StateName(status.dwCurrentState);
  state.stopped = status.dwCurrentState == SERVICE_STOPPED;
  return state;
}

}  // namespace platform

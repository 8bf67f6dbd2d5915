/*
 * Runs the SC command, reads its output line by line and turns the first line that settles the
 * matter into a ServiceState; if none does, the state stays unknown.
 */
#include <chrono>
#include <sstream>

#include "platform/captured_process.h"
#include "platform/service_state.h"

namespace platform {

ServiceState QueryServiceState(const std::string& name, const std::function<void()>& while_waiting) {
  ServiceState state;
  const CapturedRun run = RunCaptured("SC", "QUERY " + name, "", while_waiting, std::chrono::seconds(30));
  // The exit code's value is not looked at, since a missing service is told from the text below.
  if (!run.started || !run.exit_code) return state;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("FAILED 1060") != std::string::npos || line.find("FAILED 1072") != std::string::npos) {
      state.kind = ServiceState::Kind::kMissing;
      state.found = line.find("1060") != std::string::npos ? "not installed (1060)" : "marked for deletion (1072)";
      return state;
    }
    const std::size_t label = line.find("STATE");
    const std::size_t colon = line.find(':');
    // "SERVICE_NAME: ESTATE" has its colon before the label, so it is passed over.
    if (label == std::string::npos || colon == std::string::npos || colon < label) continue;
    std::istringstream value(line.substr(colon + 1));
    int code = 0;
    std::string word;
    value >> code >> word;
    // "STATE : 4 RUNNING" gives kRunning and "running"; code 1 gives kNotRunning with stopped set.
    state.kind = code == 4 ? ServiceState::Kind::kRunning : ServiceState::Kind::kNotRunning;
    state.stopped = code == 1;
    for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    state.found = word;
    return state;
  }
  return state;
}

}  // namespace platform

#include "engine/launch/service_commands.h"

#include <chrono>
#include <string>

#include "base/text.h"
#include "engine/dtm_update.h"
#include "platform/paths.h"
#include "platform/service_state.h"

namespace engine {
namespace {

constexpr std::chrono::milliseconds kServiceStopPoll{250};

void LaunchServiceExecutable(UpdateSteps& steps, platform::WindowHandle owner, const char* parameters) {
  const std::string folder = steps.GetPastaApp();
  steps.RunAsAdminAndWaitForCompletion(owner, folder + kServiceExecutable, parameters, folder, platform::kShowHide,
                                       true);
}

}  // namespace

void LaunchStopCommand(UpdateSteps& steps) {
  steps.RunAsAdminAndWaitForCompletion(0, "NET", std::string("STOP ") + kServiceName, "", platform::kShowHide, true);
}

void RunServiceSequence(UpdateSteps& steps, platform::WindowHandle main_window) {
  steps.RunAsAdminAndWaitForCompletion(main_window, "TASKKILL", std::string("/F /IM ") + kServiceExecutable + " /T", "",
                                       platform::kShowHide, true);
  steps.RunAsAdminAndWaitForCompletion(main_window, "NET", std::string("STOP ") + kServiceName, "", platform::kShowHide,
                                       true);
  steps.WaitForServiceStop();
  LaunchServiceExecutable(steps, main_window, "/uninstall /silent");
  LaunchServiceExecutable(steps, main_window, "--uninstall");
  LaunchServiceExecutable(steps, main_window, "--install");
  LaunchServiceExecutable(steps, main_window, "/install /silent");
  steps.RunAsAdminAndWaitForCompletion(0, "NET", std::string("START ") + kServiceName, "", platform::kShowHide, true);
  // The backup tool opens in a normal window and is left running.
  const std::string backup_tool_folder = steps.GetPastaApp() + "Salva_Center" + platform::kPathDelim;
  steps.RunAsAdminAndWaitForCompletion(0, backup_tool_folder + "SALVA.exe", "", backup_tool_folder,
                                       platform::kShowNormal, false);
}

void TdtmUpdate::WaitForServiceStop() {
  // "NET STOP" gives up after its own half minute while a slow service is still stopping; the
  // service program's unregistration and registration must not meet it still running down.
  using Clock = std::chrono::steady_clock;
  const std::chrono::milliseconds limit = LaunchLimitOfCommand(settings_.waits, "NET").limit;
  const Clock::time_point deadline = Clock::now() + limit;
  platform::ServiceState state;
  for (;;) {
    state = platform::QueryServiceState(kServiceName, [this] { ProcessMessagesUnderWindow(); });
    const bool running_down = state.kind == platform::ServiceState::Kind::kRunning ||
                              (state.kind == platform::ServiceState::Kind::kNotRunning && !state.stopped);
    if (!running_down) return;
    if (Clock::now() >= deadline) break;
    services_.pause(kServiceStopPoll);
  }
  GravaLogErro("Falha(24) EsperaServico" + std::string(base::kCrLf) + kServiceName + " did not stop within " +
               SecondsText(limit) + " (found: " + base::EscapeControl(state.found) +
               "); the service steps go on all the same");
}

bool TdtmUpdate::CheckServiceRunning() {
  // The unregistration can leave the service marked for deletion while a console holds it, and
  // the start can fail: the run must not end as if the product's service were back.
  const platform::ServiceState state =
      platform::QueryServiceState(kServiceName, [this] { ProcessMessagesUnderWindow(); });
  if (state.kind == platform::ServiceState::Kind::kRunning || state.kind == platform::ServiceState::Kind::kUnknown) {
    return true;
  }
  const std::string message =
      std::string(kServiceName) + " is not running after the service steps: " + base::EscapeControl(state.found);
  // The maker hears of it too: a client whose service stays down after an update is one to call.
  return FailStep({"VerificaServico", "Falha(14) VerificaServico"}, message);
}

}  // namespace engine

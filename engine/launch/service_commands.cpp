#include "engine/launch/service_commands.h"

#include <string>

#include "base/text.h"
#include "engine/dtm_update.h"
#include "platform/paths.h"
#include "platform/service_state.h"

namespace engine {
namespace {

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

bool TdtmUpdate::CheckServiceRunning() {
  // The unregistration can leave the service marked for deletion while a console holds it, and
  // the start can fail: the run must not end as if the product's service were back.
  const platform::ServiceState state =
      platform::QueryServiceState(kServiceName, [this] { ProcessMessagesUnderWindow(); });
  if (state.kind == platform::ServiceState::Kind::kRunning || state.kind == platform::ServiceState::Kind::kUnknown) {
    return true;
  }
  GravaLogErro("Falha(14) VerificaServico" + std::string(base::kCrLf) + kServiceName +
               " is not running after the service steps: " + base::EscapeControl(state.found));
  return false;
}

}  // namespace engine

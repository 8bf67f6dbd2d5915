/*
 * Issues the commands that stop, re-register and start the service. Each goes through the
 * UpdateSteps object passed in, one after another, and their results are not looked at.
 */
#include "engine/service_commands.h"

#include <string>

#include "platform/paths.h"

namespace engine {
namespace {

void LaunchServiceExecutable(UpdateSteps& steps, platform::WindowHandle owner, const char* parameters) {
  // The file name is appended directly, so the folder must end with a delimiter; it also serves as
  // the working folder.
  const std::string folder = steps.GetPastaApp();
  steps.RunAsAdminAndWaitForCompletion(owner, folder + kServiceExecutable, parameters, folder,
                                       platform::kShowHide, true);
}

}  // namespace

void LaunchStopCommand(UpdateSteps& steps) {
  steps.RunAsAdminAndWaitForCompletion(0, "NET", std::string("STOP ") + kServiceName, "", platform::kShowHide,
                                       true);
}

void RunServiceSequence(UpdateSteps& steps, platform::WindowHandle main_window) {
  // /F ends the process by force and /T takes its child processes along.
  steps.RunAsAdminAndWaitForCompletion(main_window, "TASKKILL", std::string("/F /IM ") + kServiceExecutable + " /T",
                                       "", platform::kShowHide, true);
  steps.RunAsAdminAndWaitForCompletion(main_window, "NET", std::string("STOP ") + kServiceName, "",
                                       platform::kShowHide, true);
  // Both command forms are sent, removal before registration, so that the last two calls leave the
  // service registered for NET START.
  LaunchServiceExecutable(steps, main_window, "/uninstall /silent");
  LaunchServiceExecutable(steps, main_window, "--uninstall");
  LaunchServiceExecutable(steps, main_window, "--install");
  LaunchServiceExecutable(steps, main_window, "/install /silent");
  steps.RunAsAdminAndWaitForCompletion(0, "NET", std::string("START ") + kServiceName, "", platform::kShowHide,
                                       true);
  // The backup tool opens in a normal window and is left running.
  const std::string backup_tool_folder = steps.GetPastaApp() + "Salva_Center" + platform::kPathDelim;
  // The final false means no waiting: the sequence returns while the tool is still open.
  steps.RunAsAdminAndWaitForCompletion(0, backup_tool_folder + "SALVA.exe", "", backup_tool_folder,
                                       platform::kShowNormal, false);
}

}  // namespace engine

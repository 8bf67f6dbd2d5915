#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/app_identity.h"
#include "app/command_line.h"
#include "app/exit_codes.h"
#include "app/headless_runner.h"
#include "app/program_settings.h"
#include "app/rollback_command.h"
#include "app/window_program.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/library_search.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  // Before anything loads a library: the program folder is often writable by every user.
  platform::RestrictLibrarySearch();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const app::CommandLine cl = app::ParseCommandLine(args);
  std::optional<platform::ConsoleOutput> console;
  if (cl.action != app::CommandLine::Action::kWindow) console.emplace();
  // The updater runs elevated and ends the product's processes, the service's among them, whoever
  // started them.
  if (cl.action == app::CommandLine::Action::kRun || cl.action == app::CommandLine::Action::kWindow) {
    platform::EnableEndingOtherProcesses();
  }
  switch (cl.action) {
    case app::CommandLine::Action::kVersion:
      std::cout << "VexaUpdate " << app::kBuildNumber << std::endl;
      return 0;
    case app::CommandLine::Action::kHelp:
      std::cout << app::UsageText();
      return 0;
    case app::CommandLine::Action::kUsageError:
      std::cerr << "VexaUpdate: " << cl.error << "\n" << app::UsageText();
      return app::kExitUsage;
    case app::CommandLine::Action::kProtectSettings:
      return app::ProtectProgramSettings();
    case app::CommandLine::Action::kRun:
      return app::RunHeadless(cl.run, cl.spread);
    case app::CommandLine::Action::kRollback:
      return app::RollBackLastUpdate();
    case app::CommandLine::Action::kWindow:
      break;
  }
  // Asked before the toolkit starts: without a display it would die inside its own start-up.
  if (!platform::DisplayAvailable()) {
    std::cerr << app::NoDisplayText() << std::endl;
    return app::kExitNoDisplay;
  }
  return app::RunWindow(argc, argv);
}

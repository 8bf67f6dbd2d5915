#include "app/command_line.h"

namespace app {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  auto usage = [&cl](std::string why) {
    cl.action = CommandLine::Action::kUsageError;
    cl.error = std::move(why);
    return cl;
  };
  if (args.empty()) return cl;
  const std::string& first = args[0];
  if (first == "--version") {
    if (args.size() != 1) return usage("--version takes no argument");
    cl.action = CommandLine::Action::kVersion;
    return cl;
  }
  if (first == "--help" || first == "-h") {
    if (args.size() != 1) return usage(first + " takes no argument");
    cl.action = CommandLine::Action::kHelp;
    return cl;
  }
  if (first == "--protect-settings") {
    if (args.size() != 1) return usage("--protect-settings takes no argument");
    cl.action = CommandLine::Action::kProtectSettings;
    return cl;
  }
  if (first == "--rollback") {
    if (args.size() != 1) return usage("--rollback takes no argument");
    cl.action = CommandLine::Action::kRollback;
    return cl;
  }
  if (first == "--run") {
    if (args.size() != 2) return usage("--run needs one argument: full or quick");
    if (args[1] == "full") {
      cl.run = RunKind::kFull;
    } else if (args[1] == "quick") {
      cl.run = RunKind::kQuick;
    } else {
      return usage("unknown run \"" + args[1] + "\": use full or quick");
    }
    cl.action = CommandLine::Action::kRun;
    return cl;
  }
  return usage("unknown argument \"" + first + "\"");
}

std::string UsageText() {
  return "usage: VexaUpdate                     open the update window\n"
         "       VexaUpdate --run full|quick    run the update without a window\n"
         "       VexaUpdate --version           print the build number\n"
         "       VexaUpdate --help              print this text\n"
         "       VexaUpdate --protect-settings  protect the secrets of VexaUpdate.ini (Windows)\n"
         "       VexaUpdate --rollback          put the previous version of the last update's files back\n";
}

std::string NoDisplayText() {
  return "VexaUpdate: there is no display to open the update window on (DISPLAY is not set); "
         "\"VexaUpdate --run full|quick\" runs the update without a window";
}

}  // namespace app

/*
 * Turns the program's arguments into a CommandLine and holds the texts shown to whoever typed
 * them. The first argument picks the branch: the single options must stand alone, while --run and
 * --spread go on to ParseRun, which reads pairs in either order. Mistakes found here come back as
 * kUsageError with the reason in `error`, through one lambda that both parsers share. Nothing is
 * printed or run here.
 */
#include "app/command_line.h"

#include "app/start_spread.h"

namespace app {
namespace {

// "--run full|quick", with "--spread MINUTES" before or after it for a full run.
template <typename Usage>
CommandLine ParseRun(const std::vector<std::string>& args, Usage& usage) {
  CommandLine cl;
  // The default of `run` is already kFull, so this flag is what tells `--spread 30` alone from a
  // full run that was asked for.
  bool run_given = false;
  // Options and values come in pairs, so i lands on options only. With `--run full --spread` the
  // size is 3: at i = 2 the value would be index 3, so has_value is false and args[i + 1] is not
  // read.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& option = args[i];
    const bool has_value = i + 1 < args.size();
    if (option == "--run") {
      if (run_given) return usage("--run is given twice");
      if (!has_value) return usage("--run needs one argument: full or quick");
      if (args[i + 1] == "full") {
        cl.run = RunKind::kFull;
      } else if (args[i + 1] == "quick") {
        cl.run = RunKind::kQuick;
      } else {
        return usage("unknown run \"" + args[i + 1] + "\": use full or quick");
      }
      run_given = true;
    } else if (option == "--spread") {
      if (cl.spread) return usage("--spread is given twice");
      if (!has_value) return usage("--spread needs one argument: the most minutes to wait, from 0 to 1440");
      cl.spread = ParseSpreadMinutes(args[i + 1]);
      if (!cl.spread) {
        return usage(
            "--spread takes the most minutes to wait, a number from 0 to 1440 (a point before a fraction: "
            "0.5), not \"" +
            args[i + 1] + "\"");
      }
    } else {
      return usage("unknown argument \"" + option + "\"");
    }
  }
  // The quick run only restarts the service: nothing to spread, and a mistyped task must say so.
  if (cl.spread && (!run_given || cl.run != RunKind::kFull)) return usage("--spread is only for --run full");
  cl.action = CommandLine::Action::kRun;
  return cl;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  // Fills the outer cl and returns a copy. ParseRun fills a cl of its own, so after a mistake
  // there the run and spread read so far are dropped.
  auto usage = [&cl](std::string why) {
    cl.action = CommandLine::Action::kUsageError;
    cl.error = std::move(why);
    return cl;
  };
  // Without arguments the default action, kWindow, stands.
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
  // --spread is accepted first too, so that either order reaches the pair loop.
  if (first == "--run" || first == "--spread") return ParseRun(args, usage);
  return usage("unknown argument \"" + first + "\"");
}

std::string UsageText() {
  return "usage: VexaUpdate                     open the update window\n"
         "       VexaUpdate --run full|quick    run the update without a window\n"
         "       VexaUpdate --run full --spread MINUTES\n"
         "                                      the same, after a random wait of up to MINUTES (0 to 1440,\n"
         "                                      fractions allowed) once this folder is held\n"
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

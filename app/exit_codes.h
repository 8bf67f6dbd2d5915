#pragma once

// The program's exit codes, each with where it is decided: scripts and scheduled tasks act on them
// (README.md lists them for administrators), so a code never changes its meaning.
namespace app {

// The run reached its end and every step did its work (headless_runner.cpp); --rollback put every
// file back (rollback_command.cpp); --version, --help, --protect-settings done (main.cpp).
inline constexpr int kExitFinished = 0;
// The run stopped on a failed step, the download or the extraction: the run sequence's outcome
// (update_run.cpp) read by headless_runner.cpp.
inline constexpr int kExitStopped = 1;
// An error ended the run before or instead of its steps: settings that may not be used, an
// exception, the lock that cannot be taken or a refused work folder (run_start.cpp), nothing to
// roll back (rollback_command.cpp).
inline constexpr int kExitError = 2;
// The window asked for on Linux without a display (main.cpp): nothing was touched.
inline constexpr int kExitNoDisplay = 2;
// The run reached its end, but a step failed on the way (UpdateRun::FailedSteps, headless_runner.cpp).
inline constexpr int kExitStepFailed = 3;
// The file replacement failed and the installation was put back: TdtmUpdate::Rollbacks() is kDone,
// set by the replacement's transaction (engine/apply/apply_transaction.cpp).
inline constexpr int kExitRolledBack = 4;
// A rollback could not put every file back: TdtmUpdate::Rollbacks() is kIncomplete (a failed
// replacement's rollback, the recovery of an interrupted update, a damaged journal; all in
// engine/apply/apply_transaction.cpp), or --rollback left files (rollback_command.cpp).
inline constexpr int kExitRollbackIncomplete = 5;
// The command line cannot be read (main.cpp, from command_line.cpp's verdict).
inline constexpr int kExitUsage = 64;
// Another updater holds the program folder's lock (run_start.cpp).
inline constexpr int kExitAnotherUpdate = 75;

}  // namespace app

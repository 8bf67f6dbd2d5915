#pragma once

#include <cstdint>
#include <string>

#include "engine/progress_bar.h"
#include "platform/process.h"

namespace engine {

// Who drives a run: the window, which lends its operation bar and shows error boxes, or nobody
// (a headless run, which prints instead).
enum class RunMode { kWindow, kHeadless };

// How the rollbacks of a run went.
enum class RollbackResult {
  kNone,        // nothing was rolled back by this run's replacement, nor left incomplete by its recovery
  kDone,        // the replacement failed and every file got its earlier version back
  kIncomplete,  // a rollback (after a failure, or of an interrupted update) left files it could not put back
};

// The engine as the run sequence sees it: the launcher, the program folder and the stage
// operations. The run sequence depends only on this, so it can be exercised step by step.
class UpdateSteps {
 public:
  virtual ~UpdateSteps() = default;

  virtual std::string GetPastaApp() const = 0;
  virtual bool RunAsAdminAndWaitForCompletion(platform::WindowHandle owner, const std::string& program,
                                              const std::string& parameters, const std::string& working_folder,
                                              int show_mode, bool wait) = 0;

  // Sets iModo (0 under the window, 1 headless) and pgbProgresso, the bar lent to the stage operations.
  virtual void SetRunMode(RunMode mode, ProgressBar* bar) = 0;

  // Sends the error reports that earlier runs could not deliver; called before anything else in a
  // run may report.
  virtual void SendQueuedReports() {}

  // Right after the service is stopped, before any other step: rolls back a replacement that a
  // killed or powered-off run left incomplete, and deletes files that earlier runs set aside.
  virtual void RecoverInterruptedUpdate() {}
  virtual RollbackResult Rollbacks() const { return RollbackResult::kNone; }

  virtual bool DownloadVEXA() = 0;
  virtual bool Extrair7Z() = 0;
  virtual bool BackupVEXA() = 0;
  virtual bool Atualizar() = 0;
  virtual bool ExecutaScript() = 0;

  // Between the service's stop and its unregistration: waits, within the NET command's limit, until
  // the service manager says the service has stopped (or is gone), so that it is not registered
  // again while it still runs down.
  virtual void WaitForServiceStop() {}

  // After the service steps: false when the service manager says the service is not running (an
  // error report and a run-log entry say what was found).
  virtual bool CheckServiceRunning() { return true; }
};

}  // namespace engine

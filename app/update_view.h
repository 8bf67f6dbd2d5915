#pragma once

#include <string>

#include "engine/progress_bar.h"
#include "platform/process.h"

namespace app {

// The window as the run sequence drives it: two bars, a status label, the two buttons and the
// message pump. A toolkit window implements it; so does the headless runner.
class UpdateView {
 public:
  virtual ~UpdateView() = default;
  virtual engine::ProgressBar& TotalBar() = 0;          // pgbTotal
  virtual engine::ProgressBar& OperationBar() = 0;      // pgbOperacao
  virtual void SetStatus(const std::string& text) = 0;  // lblStatus
  virtual void DisableButtons() = 0;                    // btnUpdate and Btn_Update_fast
  virtual void ProcessMessages() = 0;
  virtual platform::WindowHandle Handle() = 0;
  // While held, the window refuses the end of the user's session (log-off, restart, shutdown) and
  // tells the system why: an update is running. Held from the start of a run to the end of its
  // service phase; without a window there is nothing to refuse.
  virtual void HoldEndOfSession(bool /*hold*/) {}
};

}  // namespace app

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
  virtual engine::ProgressBar& TotalBar() = 0;      // pgbTotal
  virtual engine::ProgressBar& OperationBar() = 0;  // pgbOperacao
  virtual void SetStatus(const std::string& text) = 0;  // lblStatus
  virtual void DisableButtons() = 0;                     // btnUpdate and Btn_Update_fast
  virtual void ProcessMessages() = 0;
  virtual platform::WindowHandle Handle() = 0;
};

}  // namespace app

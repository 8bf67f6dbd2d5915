#pragma once

#include <memory>
#include <string>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "app/command_line.h"
#include "app/update_view.h"
#include "app/wx/wx_progress_bar.h"
#include "engine/update_steps.h"

namespace app {

// The update window: two bars, the status label and the two buttons that start a run.
class TfrmPrincipal final : public wxFrame, public UpdateView {
 public:
  // program_folder: the folder whose lock each run holds (see RunFromWindow); empty for none.
  explicit TfrmPrincipal(engine::UpdateSteps& steps, std::string program_folder = {});

  engine::ProgressBar& TotalBar() override { return *pgbTotal; }
  engine::ProgressBar& OperationBar() override { return *pgbOperacao; }
  void SetStatus(const std::string& text) override;
  void DisableButtons() override;
  void ProcessMessages() override;
  platform::WindowHandle Handle() override;

  // Controls, for the tests that look at the window.
  wxGauge* total_gauge() const { return pgbTotal->gauge(); }
  wxGauge* operation_gauge() const { return pgbOperacao->gauge(); }
  wxStaticText* status_label() const { return lblStatus; }
  wxButton* update_button() const { return btnUpdate; }
  wxButton* fast_button() const { return Btn_Update_fast; }

  void btnUpdateClick(wxCommandEvent& event);
  void Btn_Update_fastClick(wxCommandEvent& event);

 private:
  void FormCreate();
  void FormClose(wxCloseEvent& event);
  void StartRun(RunKind kind);

  engine::UpdateSteps& steps_;
  std::string program_folder_;
  wxPanel* panel_;
  std::unique_ptr<WxProgressBar> pgbTotal;
  std::unique_ptr<WxProgressBar> pgbOperacao;
  wxStaticText* lblStatus;
  wxButton* btnUpdate;
  wxButton* Btn_Update_fast;
  bool running_ = false;
  bool close_requested_ = false;
};

}  // namespace app

/*
 * Declares the Win32 window that starts update runs and shows their progress. Window messages
 * reach OnMessage through WindowProc, and a button click goes on to StartRun, which hands this
 * object to the run as its UpdateView. The run calls ProcessMessages while it works, so a close
 * can arrive in the middle of it; the flags at the end of the class carry that state between the
 * handlers.
 */
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/update_view.h"
#include "app/win32/win32_progress_bar.h"
#include "engine/update_steps.h"

namespace app {

// The update window, drawn directly with Win32: two bars, the status label and the two buttons.
class TfrmPrincipal final : public UpdateView {
 public:
  // program_folder: the folder whose lock each run holds (see RunFromWindow); empty for none.
  explicit TfrmPrincipal(engine::UpdateSteps& steps, std::string program_folder = {});
  ~TfrmPrincipal() override;
  // The window's user data holds this object's address and the destructor frees the handles, so a
  // copy would free them twice.
  TfrmPrincipal(const TfrmPrincipal&) = delete;
  TfrmPrincipal& operator=(const TfrmPrincipal&) = delete;

  void Show();

  engine::ProgressBar& TotalBar() override { return *pgbTotal; }
  engine::ProgressBar& OperationBar() override { return *pgbOperacao; }
  void SetStatus(const std::string& text) override;
  void DisableButtons() override;
  void ProcessMessages() override;
  platform::WindowHandle Handle() override { return reinterpret_cast<platform::WindowHandle>(hwnd_); }
  void HoldEndOfSession(bool hold) override;

  // For the tests that look at the window.
  HWND hwnd() const { return hwnd_; }
  HWND total_bar() const { return pgbTotal->hwnd(); }
  HWND operation_bar() const { return pgbOperacao->hwnd(); }
  HWND status_label() const { return lblStatus; }
  HWND update_button() const { return btnUpdate; }
  HWND fast_button() const { return Btn_Update_fast; }
  // Turns false at WM_DESTROY, while the object itself lives on.
  bool alive() const { return hwnd_ != nullptr; }

  void btnUpdateClick();
  void Btn_Update_fastClick();

 private:
  // Static because Windows calls a plain function; it finds the object in the window's user data.
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  void FormCreate();
  void FormClose();
  void StartRun(RunKind kind);

  engine::UpdateSteps& steps_;
  std::string program_folder_;
  HWND hwnd_ = nullptr;
  // The brush and the fonts belong to this object and are deleted after the window that uses them.
  HBRUSH background_ = nullptr;
  HFONT window_font_ = nullptr;
  HFONT status_font_ = nullptr;
  HFONT button_font_ = nullptr;
  std::unique_ptr<Win32ProgressBar> pgbTotal;
  std::unique_ptr<Win32ProgressBar> pgbOperacao;
  HWND lblStatus = nullptr;
  HWND btnUpdate = nullptr;
  HWND Btn_Update_fast = nullptr;
  bool running_ = false;
  // Set by a close during a run: error boxes are then held back and StartRun destroys the window
  // at the end.
  bool close_requested_ = false;
  bool holding_session_ = false;
};

}  // namespace app

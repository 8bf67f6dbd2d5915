/*
 * Builds the settings, the engine and the window in that order, then pumps messages until the
 * window is destroyed. The host links the two sides: the engine talks to it, and it passes message
 * handling and message boxes to the window while one is attached.
 */
#include "app/window_program.h"

#include <windows.h>

#include <exception>
#include <memory>

#include "app/app_identity.h"
#include "app/headless_runner.h"
#include "app/program_settings.h"
#include "app/win32/update_window.h"
#include "engine/dtm_update.h"
#include "engine/program_folder.h"
#include "platform/win32/utf16.h"

namespace app {
namespace {

void ShowError(HWND owner, const std::string& text) {
  MessageBoxW(owner, platform::win32::Widen(text).c_str(), platform::win32::Widen(kApplicationTitle).c_str(),
              MB_OK | MB_ICONERROR);
}

class Win32EngineHost final : public engine::EngineHost {
 public:
  void ProcessMessages() override {
    // Without an attached window there is nothing to pump, and the call does nothing.
    if (window_ != nullptr) window_->ProcessMessages();
  }
  void ShowMessage(const std::string& text, engine::MessageIcon icon) override {
    MessageBoxW(window_ != nullptr ? window_->hwnd() : nullptr, platform::win32::Widen(text).c_str(),
                platform::win32::Widen(kApplicationTitle).c_str(),
                MB_OK | (icon == engine::MessageIcon::kError ? MB_ICONERROR : 0));
  }
  void Attach(TfrmPrincipal* window) { window_ = window; }

 private:
  TfrmPrincipal* window_ = nullptr;
};

}  // namespace

int RunWindow(int, char**) {
  config::Settings settings;
  try {
    settings = LoadProgramSettings();
  } catch (const std::exception& e) {
    // No window exists yet, so the box has no owner.
    ShowError(nullptr, e.what());
    return kExitError;
  }
  // Declared before the engine and the window, so it is destroyed after both.
  Win32EngineHost host;
  // The engine comes first and outlives the window, as the product's program block orders them.
  engine::TdtmUpdate dtmUpdate(host, std::move(settings));
  // The folder is held by each run, not by the window (see RunFromWindow).
  TfrmPrincipal frmPrincipal(dtmUpdate, engine::ProgramFolder());
  host.Attach(&frmPrincipal);
  frmPrincipal.Show();
  MSG msg;
  // GetMessageW returns 0 for WM_QUIT, which the window posts when destroyed, and -1 on an error;
  // both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Detached while the window object still exists, so the host is not left with a dangling pointer
  // when the locals are destroyed.
  host.Attach(nullptr);
  return 0;
}

}  // namespace app

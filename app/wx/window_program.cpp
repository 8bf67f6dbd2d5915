/*
 * Runs the windowed program: RunWindow hands wxWidgets an application object, whose OnInit loads
 * the settings, builds the engine and gives it to the window. The engine reaches the user only
 * through the host, which pumps messages and shows boxes.
 */
#include "app/window_program.h"

#include <memory>

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "app/app_identity.h"
#include "app/program_settings.h"
#include "app/wx/update_window.h"
#include "engine/dtm_update.h"
#include "engine/program_folder.h"

namespace app {
namespace {

class WxEngineHost final : public engine::EngineHost {
 public:
  // True makes a nested call return quietly; without it wxWidgets asserts when a yield is already
  // running.
  void ProcessMessages() override { wxTheApp->Yield(true); }
  void ShowMessage(const std::string& text, engine::MessageIcon icon) override {
    wxMessageBox(wxString::FromUTF8(text), wxMessageBoxCaptionStr,
                 wxOK | wxCENTRE | (icon == engine::MessageIcon::kError ? wxICON_ERROR : 0));
  }
};

class VexaUpdateApp final : public wxApp {
 public:
  bool OnInit() override {
    SetAppDisplayName(wxString::FromUTF8(kApplicationTitle));
    config::Settings settings;
    try {
      settings = LoadProgramSettings();
    } catch (const std::exception& e) {
      wxMessageBox(wxString::FromUTF8(e.what()), GetAppDisplayName(), wxOK | wxICON_ERROR);
      // False makes wxEntry end without entering the event loop, so no engine or window exists
      // after a settings error.
      return false;
    }
    dtmUpdate_ = std::make_unique<engine::TdtmUpdate>(host_, std::move(settings));
    // The folder is held by each run, not by the window (see RunFromWindow).
    auto* frmPrincipal = new TfrmPrincipal(*dtmUpdate_, engine::ProgramFolder());
    SetTopWindow(frmPrincipal);
    frmPrincipal->Show();
    return true;
  }

 private:
  WxEngineHost host_;
  // Created before the window and destroyed after it, with the application object.
  std::unique_ptr<engine::TdtmUpdate> dtmUpdate_;
};

}  // namespace

int RunWindow(int argc, char** argv) {
  // The instance must be set before wxEntry, which otherwise looks for an application class
  // registered by macro.
  wxApp::SetInstance(new VexaUpdateApp());
  return wxEntry(argc, argv);
}

}  // namespace app

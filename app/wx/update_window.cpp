/*
 * Builds the update window with wxWidgets and starts runs from its two buttons. A click handler
 * calls StartRun, which blocks until the run ends; meanwhile the run calls back into SetStatus,
 * the bars and ProcessMessages to keep the window alive. Since events are handled inside the run,
 * FormClose can fire during it; running_ and close_requested_ then put off the window's end until
 * StartRun gets control back.
 */
#include "app/wx/update_window.h"

#include <utility>

#include <wx/app.h>
#include <wx/iconbndl.h>
#include <wx/imagbmp.h>
#include <wx/msgdlg.h>
#include <wx/mstream.h>
#include <wx/settings.h>

#include <optional>
#include <string_view>

#include "app/app_identity.h"
#include "app/button_run.h"
#include "platform/resources.h"

namespace app {
namespace {

constexpr int kClientWidth = 694;
constexpr int kClientHeight = 151;
constexpr int kSpacing = 3;
constexpr int kAlignedWidth = kClientWidth - 2 * kSpacing;
const wxColour kSkyBlue(0xA6, 0xCA, 0xF0);

// The program's icon, carried inside the executable as an .ico of several sizes; a program built
// without it keeps the default.
void ShowProgramIcon(wxFrame& frame) {
  const std::optional<std::string_view> bytes = platform::FindEmbeddedResource("VEXAICON");
  if (!bytes) return;
  // Decoding an .ico needs this handler. It is added only if absent, and wxImage owns it from then
  // on.
  if (wxImage::FindHandler(wxBITMAP_TYPE_ICO) == nullptr) wxImage::AddHandler(new wxICOHandler);
  // The stream reads the embedded bytes in place, without a copy.
  wxMemoryInputStream stream(bytes->data(), bytes->size());
  const wxIconBundle icons(stream, wxBITMAP_TYPE_ICO);
  if (!icons.IsEmpty()) frame.SetIcons(icons);
}

wxFont TahomaPixels(int pixel_height, bool bold) {
  // A width of 0 lets the height alone, in pixels, choose the font size.
  wxFontInfo info(wxSize(0, pixel_height));
  info.FaceName("Tahoma");
  if (bold) info.Bold();
  return wxFont(info);
}

}  // namespace

TfrmPrincipal::TfrmPrincipal(engine::UpdateSteps& steps, std::string program_folder)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      steps_(steps),
      program_folder_(std::move(program_folder)) {
  panel_ = new wxPanel(this, wxID_ANY, wxPoint(0, 0), wxSize(kClientWidth, kClientHeight));
  panel_->SetBackgroundColour(kSkyBlue);
  // Set before the controls are created, because they inherit it: the fast button gets no font of
  // its own and shows this one.
  panel_->SetFont(TahomaPixels(11, false));
  panel_->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));

  // The four top-aligned controls stack with 3 pixels around each.
  int top = kSpacing;
  // Each row starts its predecessor's height plus 6 pixels lower, so the tops are 3, 39, 75 and
  // 100.
  auto next_row = [&top](int height) {
    wxPoint at(kSpacing, top);
    top += height + 2 * kSpacing;
    return std::make_pair(at, wxSize(kAlignedWidth, height));
  };
  auto [total_at, total_size] = next_row(30);
  // The range is 8 because a run sets this bar to 8 when it finishes.
  pgbTotal = std::make_unique<WxProgressBar>(panel_, wxID_ANY, 8, total_at, total_size);
  auto [operation_at, operation_size] = next_row(30);
  pgbOperacao = std::make_unique<WxProgressBar>(panel_, wxID_ANY, 100, operation_at, operation_size);
  auto [label_at, label_size] = next_row(19);
  // Without wxST_NO_AUTORESIZE the label would resize itself to each new status text.
  lblStatus = new wxStaticText(panel_, wxID_ANY, kReadyText, label_at, label_size, wxST_NO_AUTORESIZE);
  lblStatus->SetFont(TahomaPixels(16, true));
  auto [button_at, button_size] = next_row(30);
  btnUpdate = new wxButton(panel_, wxID_ANY, wxString::FromUTF8(kUpdateButtonText), button_at, button_size);
  btnUpdate->SetFont(TahomaPixels(13, true));
  // Placed by hand outside the rows: its top at 123 overlaps the update button, which spans 100 to
  // 130.
  Btn_Update_fast =
      new wxButton(panel_, wxID_ANY, wxString::FromUTF8(kFastButtonText), wxPoint(121, 123), wxSize(427, 22));
  // Keeps the Tab key from reaching the button; the mouse still does.
  Btn_Update_fast->DisableFocusFromKeyboard();

  btnUpdate->Bind(wxEVT_BUTTON, &TfrmPrincipal::btnUpdateClick, this);
  Btn_Update_fast->Bind(wxEVT_BUTTON, &TfrmPrincipal::Btn_Update_fastClick, this);
  Bind(wxEVT_CLOSE_WINDOW, &TfrmPrincipal::FormClose, this);

  ShowProgramIcon(*this);
  // Sizes the inside of the frame, borders excluded, and comes before centring, which depends on
  // the final size.
  SetClientSize(kClientWidth, kClientHeight);
  CentreOnScreen();
  FormCreate();
}

void TfrmPrincipal::FormCreate() { SetTitle(WindowCaption()); }

// The text must be valid UTF-8: FromUTF8 gives an empty string for anything else.
void TfrmPrincipal::SetStatus(const std::string& text) { lblStatus->SetLabel(wxString::FromUTF8(text)); }

void TfrmPrincipal::DisableButtons() {
  btnUpdate->Disable();
  Btn_Update_fast->Disable();
}

void TfrmPrincipal::ProcessMessages() {
  // Repaints what is pending at once, so a new status shows before the run's next long step.
  Update();
  // With true, a call made while another yield is active returns quietly instead of raising an
  // assertion.
  wxTheApp->Yield(true);
}

platform::WindowHandle TfrmPrincipal::Handle() { return reinterpret_cast<platform::WindowHandle>(GetHandle()); }

void TfrmPrincipal::FormClose(wxCloseEvent& event) {
  if (!running_) {
    event.Skip();  // the default: the window goes and the program ends with it
    return;
  }
  // Closed while a run handles messages: the run is still on this window's stack and may be in
  // the middle of replacing files. Hide now; the run finishes and then the window goes.
  close_requested_ = true;
  Hide();
  // Tells wx that the window stays; StartRun destroys it later.
  event.Veto();
}

void TfrmPrincipal::StartRun(RunKind kind) {
  // Set before the run starts, since the run's first message handling can already deliver a close.
  running_ = true;
  RunFromWindow(
      steps_, *this, kind,
      [this](const std::string& text) {
        // A user who has closed the window gets no box from a hidden one.
        if (!close_requested_) {
          wxMessageBox(wxString::FromUTF8(text), wxTheApp->GetAppDisplayName(), wxOK | wxICON_ERROR, this);
        }
      },
      program_folder_);
  running_ = false;
  // Destroy deletes a frame only later, once pending events are handled, so returning through the
  // click handler is still valid. It also means the frame must be created with new.
  if (close_requested_) Destroy();
}

void TfrmPrincipal::btnUpdateClick(wxCommandEvent&) { StartRun(RunKind::kFull); }

void TfrmPrincipal::Btn_Update_fastClick(wxCommandEvent&) { StartRun(RunKind::kQuick); }

}  // namespace app

#include "app/win32/update_window.h"

#include <commctrl.h>

#include <utility>

#include "app/app_identity.h"
#include "app/button_run.h"
#include "platform/win32/utf16.h"

namespace app {
namespace {

constexpr wchar_t kWindowClass[] = L"TfrmPrincipal";
constexpr int kClientWidth = 694;
constexpr int kClientHeight = 151;
constexpr int kSpacing = 3;
constexpr COLORREF kSkyBlue = RGB(0xA6, 0xCA, 0xF0);

enum ControlId : int { kTotalId = 101, kOperationId, kStatusId, kUpdateId, kFastId };

HFONT Tahoma(int height, bool bold) {
  return CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
}

HWND Child(HWND parent, const wchar_t* cls, const std::string& text, DWORD style, RECT at, int id) {
  return CreateWindowExW(0, cls, platform::win32::Widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, at.left, at.top,
                         at.right - at.left, at.bottom - at.top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

void RegisterWindowClass(HBRUSH background) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;  // replaced per window once its object is attached
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
  // The program's icon (resource 1), at the sizes the caption and the taskbar ask for; a program
  // built without it keeps the default.
  wc.hIcon = static_cast<HICON>(LoadImageW(wc.hInstance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                           GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  wc.hIconSm =
      static_cast<HICON>(LoadImageW(wc.hInstance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                    GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  wc.hbrBackground = background;
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);  // a second window finds the class already there
}

}  // namespace

TfrmPrincipal::TfrmPrincipal(engine::UpdateSteps& steps, std::string program_folder)
    : steps_(steps), program_folder_(std::move(program_folder)) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  background_ = CreateSolidBrush(kSkyBlue);
  window_font_ = Tahoma(-11, false);
  status_font_ = Tahoma(-16, true);
  button_font_ = Tahoma(-13, true);
  RegisterWindowClass(nullptr);

  // A single fixed border with only the system menu: a close box, no minimise or maximise box.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  RECT frame{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  hwnd_ = CreateWindowExW(0, kWindowClass, L"", style, left, top, width, height, nullptr, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TfrmPrincipal::WindowProc));
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(window_font_), FALSE);
  CreateControls();
  FormCreate();
}

TfrmPrincipal::~TfrmPrincipal() {
  if (hwnd_ != nullptr) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  DeleteObject(background_);
  DeleteObject(window_font_);
  DeleteObject(status_font_);
  DeleteObject(button_font_);
}

void TfrmPrincipal::CreateControls() {
  // The four top-aligned controls stack with 3 pixels around each and span the client width.
  int top = kSpacing;
  auto next_row = [&top](int height) {
    RECT at{kSpacing, top, kClientWidth - kSpacing, top + height};
    top += height + 2 * kSpacing;
    return at;
  };
  pgbTotal = std::make_unique<Win32ProgressBar>(hwnd_, kTotalId, 8, next_row(30));
  pgbOperacao = std::make_unique<Win32ProgressBar>(hwnd_, kOperationId, 100, next_row(30));
  lblStatus = Child(hwnd_, L"STATIC", kReadyText, SS_LEFT, next_row(19), kStatusId);
  btnUpdate =
      Child(hwnd_, L"BUTTON", kUpdateButtonText, BS_PUSHBUTTON | WS_TABSTOP | WS_CLIPSIBLINGS, next_row(30), kUpdateId);
  Btn_Update_fast =
      Child(hwnd_, L"BUTTON", kFastButtonText, BS_PUSHBUTTON, RECT{121, 123, 121 + 427, 123 + 22}, kFastId);
  // The fast button's top edge lies over the update button. A new child goes below its elder
  // siblings, so the update button would paint over that edge whenever it repaints alone.
  SetWindowPos(Btn_Update_fast, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SendMessageW(lblStatus, WM_SETFONT, reinterpret_cast<WPARAM>(status_font_), FALSE);
  SendMessageW(btnUpdate, WM_SETFONT, reinterpret_cast<WPARAM>(button_font_), FALSE);
  SendMessageW(Btn_Update_fast, WM_SETFONT, reinterpret_cast<WPARAM>(window_font_), FALSE);
}

void TfrmPrincipal::FormCreate() { SetWindowTextW(hwnd_, platform::win32::Widen(WindowCaption()).c_str()); }

void TfrmPrincipal::Show() {
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
}

void TfrmPrincipal::SetStatus(const std::string& text) {
  SetWindowTextW(lblStatus, platform::win32::Widen(text).c_str());
  // The label's transparent background must be repainted by its parent.
  RECT r;
  GetWindowRect(lblStatus, &r);
  MapWindowPoints(HWND_DESKTOP, hwnd_, reinterpret_cast<POINT*>(&r), 2);
  InvalidateRect(hwnd_, &r, TRUE);
}

void TfrmPrincipal::DisableButtons() {
  EnableWindow(btnUpdate, FALSE);
  EnableWindow(Btn_Update_fast, FALSE);
}

void TfrmPrincipal::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The message loop must still see it once the run returns.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void TfrmPrincipal::StartRun(RunKind kind) {
  running_ = true;
  RunFromWindow(
      steps_, *this, kind,
      [this](const std::string& text) {
        if (!close_requested_) {
          MessageBoxW(hwnd_, platform::win32::Widen(text).c_str(), platform::win32::Widen(kApplicationTitle).c_str(),
                      MB_OK | MB_ICONERROR);
        }
      },
      program_folder_);
  running_ = false;
  if (close_requested_) DestroyWindow(hwnd_);
}

void TfrmPrincipal::HoldEndOfSession(bool hold) {
  holding_session_ = hold;
  if (hwnd_ == nullptr) return;
  // The reason is what Windows shows beside the window when a log-off or restart waits for it.
  if (hold) {
    ShutdownBlockReasonCreate(hwnd_, platform::win32::Widen(kSessionHeldReason).c_str());
  } else {
    ShutdownBlockReasonDestroy(hwnd_);
  }
}

void TfrmPrincipal::btnUpdateClick() { StartRun(RunKind::kFull); }

void TfrmPrincipal::Btn_Update_fastClick() { StartRun(RunKind::kQuick); }

void TfrmPrincipal::FormClose() {
  if (!running_) {
    DestroyWindow(hwnd_);
    return;
  }
  // Closed while a run handles messages: the run may be replacing files. Hide now; the window
  // goes when the run has finished.
  close_requested_ = true;
  ShowWindow(hwnd_, SW_HIDE);
}

LRESULT CALLBACK TfrmPrincipal::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<TfrmPrincipal*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // The last message of the window: the object no longer answers for it.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  return self->OnMessage(message, wparam, lparam);
}

LRESULT TfrmPrincipal::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd_, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, background_);
      return 1;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(background_);
    }
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) {
        if (LOWORD(wparam) == kUpdateId) btnUpdateClick();
        if (LOWORD(wparam) == kFastId) Btn_Update_fastClick();
        return 0;
      }
      break;
    case WM_CLOSE:
      FormClose();
      return 0;
    case WM_QUERYENDSESSION:
      // Refused while the service is stopped or files are being replaced; answered only because
      // the run keeps handling messages.
      if (holding_session_) return FALSE;
      break;
    case WM_DESTROY:
      hwnd_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

}  // namespace app

// The update window, created for real with Win32 (under wine64 in the cross build), driven through
// its buttons with a stand-in engine that launches nothing.

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/win32/update_window.h"
#include "platform/win32/utf16.h"
#include "tests/fixtures/scripted_update_steps.h"

namespace {

using testing_support::Button;
using testing_support::ClickCase;
using testing_support::kAllStages;
using testing_support::kClickCases;
using testing_support::kFinalText;

const char* const kErrorCaption = "Atualização automatica Vexa Sistemas";
constexpr COLORREF kSkyBlue = RGB(166, 202, 240);

// ---- reading the window back ---------------------------------------------------------------

// A control rectangle in its parent's client coordinates.
struct Box {
  int x;
  int y;
  int width;
  int height;
  bool operator==(const Box&) const = default;
};

void PrintTo(const Box& box, std::ostream* os) {
  *os << "(" << box.x << "," << box.y << ") " << box.width << "x" << box.height;
}

Box PlaceOf(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::string TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return platform::win32::Narrow(text);
}

std::string ClassOf(HWND window) {
  wchar_t name[64]{};
  GetClassNameW(window, name, 64);
  return platform::win32::Narrow(name);
}

LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  if (auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0))) {
    GetObjectW(handle, sizeof font, &font);
  }
  return font;
}

LONG_PTR StyleOf(HWND window) { return GetWindowLongPtrW(window, GWL_STYLE); }

PBRANGE RangeOf(HWND bar) {
  PBRANGE range{-1, -1};
  SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
  return range;
}

int PositionOf(HWND bar) { return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)); }

// Lets the windows handle what is queued for them. A quit message left by a destroyed window is
// taken out here, or the next message box's own loop would see it and end at once.
bool Pump(int turns = 5) {
  bool quit = false;
  for (int i = 0; i < turns; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
  return quit;
}

// The whole window as it is on screen, 24 bits a pixel, bottom-up rows padded to 4 bytes: the
// layout of a BMP file's pixel data.
struct Picture {
  int width = 0;
  int height = 0;
  POINT client_origin{};  // where the client area starts inside the picture
  std::vector<std::uint8_t> pixels;

  std::size_t Stride() const { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }
  COLORREF ClientPixel(int x, int y) const {
    const std::size_t row = static_cast<std::size_t>(height - 1 - (client_origin.y + y));
    const std::uint8_t* at = &pixels[row * Stride() + static_cast<std::size_t>(client_origin.x + x) * 3];
    return RGB(at[2], at[1], at[0]);
  }
};

Picture Capture(HWND window) {
  Picture picture;
  RECT frame{};
  GetWindowRect(window, &frame);
  picture.width = frame.right - frame.left;
  picture.height = frame.bottom - frame.top;
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  picture.client_origin = {origin.x - frame.left, origin.y - frame.top};

  HDC source = GetWindowDC(window);
  HDC memory = CreateCompatibleDC(source);
  HBITMAP bitmap = CreateCompatibleBitmap(source, picture.width, picture.height);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, picture.width, picture.height, source, 0, 0, SRCCOPY);
  SelectObject(memory, previous);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = picture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  picture.pixels.resize(picture.Stride() * static_cast<std::size_t>(picture.height));
  const int rows =
      GetDIBits(memory, bitmap, 0, static_cast<UINT>(picture.height), picture.pixels.data(), &info, DIB_RGB_COLORS);
  if (rows != picture.height) picture.pixels.clear();

  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
  return picture;
}

void WriteBmp(const Picture& picture, const std::filesystem::path& file) {
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = picture.width;
  info.biHeight = picture.height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  info.biSizeImage = static_cast<DWORD>(picture.pixels.size());
  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;  // "BM"
  header.bfOffBits = sizeof header + sizeof info;
  header.bfSize = header.bfOffBits + info.biSizeImage;

  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(&header), sizeof header);
  out.write(reinterpret_cast<const char*>(&info), sizeof info);
  out.write(reinterpret_cast<const char*>(picture.pixels.data()), static_cast<std::streamsize>(picture.pixels.size()));
}

// ---- stand-ins -----------------------------------------------------------------------------

// Message boxes are modal: the click that shows one returns only when it is closed. A CBT hook on
// this thread sees each box as it is activated, keeps what it shows and answers it with OK.
class MessageBoxCatcher {
 public:
  struct Shown {
    std::string caption;
    std::string message;
    HWND owner;
    bool error_icon;
  };
  std::vector<Shown> shown;
  bool lost = false;  // a box was seen but could not be recorded

  void Install() {
    current_ = this;
    hook_ = SetWindowsHookExW(WH_CBT, &Hook, nullptr, GetCurrentThreadId());
  }
  void Remove() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
    hook_ = nullptr;
    current_ = nullptr;
  }
  bool installed() const { return hook_ != nullptr; }

 private:
  static inline MessageBoxCatcher* current_ = nullptr;
  HHOOK hook_ = nullptr;
  std::vector<HWND> answered_;  // a box can be activated more than once before it goes

  static LRESULT CALLBACK Hook(int code, WPARAM wparam, LPARAM lparam) {
    if (current_ != nullptr) {
      if (code == HCBT_ACTIVATE) current_->Catch(reinterpret_cast<HWND>(wparam));
      if (code == HCBT_DESTROYWND) std::erase(current_->answered_, reinterpret_cast<HWND>(wparam));
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  void Catch(HWND box) noexcept {
    try {
      if (ClassOf(box) != "#32770") return;
      if (std::find(answered_.begin(), answered_.end(), box) != answered_.end()) return;
      answered_.push_back(box);
      // 0xFFFF is the message text's control id in the system's message box.
      shown.push_back({TextOf(box), TextOf(GetDlgItem(box, 0xFFFF)), GetWindow(box, GW_OWNER), HasErrorIcon(box)});
    } catch (...) {
      lost = true;
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }

  static bool HasErrorIcon(HWND box) {
    const HICON error = LoadIconW(nullptr, IDI_ERROR);
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      if ((StyleOf(child) & SS_TYPEMASK) == SS_ICON &&
          reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)) == error) {
        return true;
      }
    }
    return false;
  }
};

// ---- fixture -------------------------------------------------------------------------------

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catcher_.Install();
    ASSERT_TRUE(catcher_.installed()) << "SetWindowsHookExW failed: " << GetLastError();
    frame_ = std::make_unique<app::TfrmPrincipal>(steps_);
    ASSERT_TRUE(IsWindow(frame_->hwnd())) << "the window was not created";
    // The control itself is looked at on every launch: its style is what the user sees.
    steps_.bar_pulsing = [bar = frame_->operation_bar()] { return (StyleOf(bar) & PBS_MARQUEE) != 0; };
    frame_->Show();
    Pump();
  }

  void TearDown() override {
    frame_.reset();
    Pump(1);
    catcher_.Remove();
  }

  HWND hwnd() const { return frame_->hwnd(); }

  testing_support::ScriptedSteps steps_;  // outlives the window that refers to it
  MessageBoxCatcher catcher_;
  std::unique_ptr<app::TfrmPrincipal> frame_;
};

// ---- the window as it opens ----------------------------------------------------------------

TEST_F(WindowTest, HasTheSizeAndCaptionOfTheUpdateWindow) {
  RECT client{};
  ASSERT_TRUE(GetClientRect(hwnd(), &client));
  EXPECT_EQ(client.right - client.left, 694);
  EXPECT_EQ(client.bottom - client.top, 151);
  EXPECT_EQ(TextOf(hwnd()), "Vexa Update 1205");
}

TEST_F(WindowTest, ShowsTheProgramsIconInItsCaptionAndTheTaskbar) {
  EXPECT_NE(GetClassLongPtrW(hwnd(), GCLP_HICON), 0) << "the large icon (Alt+Tab, the taskbar)";
  EXPECT_NE(GetClassLongPtrW(hwnd(), GCLP_HICONSM), 0) << "the small icon (the caption)";
}

TEST_F(WindowTest, HasAFixedBorderWithOnlyTheCloseBox) {
  const LONG_PTR style = StyleOf(hwnd());
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_EQ(style & WS_SYSMENU, WS_SYSMENU);
  EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  // Tab reaches the full update only.
  EXPECT_EQ(StyleOf(frame_->update_button()) & WS_TABSTOP, WS_TABSTOP);
  EXPECT_EQ(StyleOf(frame_->fast_button()) & WS_TABSTOP, 0);
}

TEST_F(WindowTest, ControlsSitWhereTheyBelong) {
  const struct {
    const char* name;
    HWND control;
    Box place;
  } controls[] = {
      {"pgbTotal", frame_->total_bar(), {3, 3, 688, 30}},
      {"pgbOperacao", frame_->operation_bar(), {3, 39, 688, 30}},
      {"lblStatus", frame_->status_label(), {3, 75, 688, 19}},
      {"btnUpdate", frame_->update_button(), {3, 100, 688, 30}},
      {"Btn_Update_fast", frame_->fast_button(), {121, 123, 427, 22}},
  };
  for (const auto& c : controls) {
    EXPECT_EQ(GetParent(c.control), hwnd()) << c.name;
    EXPECT_EQ(PlaceOf(c.control), c.place) << c.name;
  }
}

TEST_F(WindowTest, BarsStartEmptyWithTheirRanges) {
  const PBRANGE total = RangeOf(frame_->total_bar());
  EXPECT_EQ(total.iLow, 0);
  EXPECT_EQ(total.iHigh, 8);
  EXPECT_EQ(PositionOf(frame_->total_bar()), 0);
  const PBRANGE operation = RangeOf(frame_->operation_bar());
  EXPECT_EQ(operation.iLow, 0);
  EXPECT_EQ(operation.iHigh, 100);
  EXPECT_EQ(PositionOf(frame_->operation_bar()), 0);
  EXPECT_EQ(frame_->OperationBar().Style(), engine::pbstNormal);
  EXPECT_EQ(StyleOf(frame_->operation_bar()) & PBS_MARQUEE, 0);
}

TEST_F(WindowTest, ShowsItsTextsInTheirFontsAndBothButtonsAreEnabled) {
  const struct {
    const char* name;
    HWND control;
    const char* text;
    LONG height;
    LONG weight;
  } controls[] = {
      {"lblStatus", frame_->status_label(), "Clique para executar", -16, FW_BOLD},
      {"btnUpdate", frame_->update_button(), "Executar Atualização", -13, FW_BOLD},
      {"Btn_Update_fast", frame_->fast_button(),
       "Executar Após baixar arquivo na pasta C:\\VEXABASE\\_UPDNEW\\Atualiza_Vexa.7z", -11, FW_NORMAL},
  };
  for (const auto& c : controls) {
    EXPECT_EQ(TextOf(c.control), c.text) << c.name;
    const LOGFONTW font = FontOf(c.control);
    EXPECT_EQ(platform::win32::Narrow(font.lfFaceName), "Tahoma") << c.name;
    EXPECT_EQ(font.lfHeight, c.height) << c.name;
    EXPECT_EQ(font.lfWeight, c.weight) << c.name;
  }
  EXPECT_TRUE(IsWindowEnabled(frame_->update_button()));
  EXPECT_TRUE(IsWindowEnabled(frame_->fast_button()));
}

TEST_F(WindowTest, ScreenshotIsSavedAsABuildArtifact) {
  // Painted now rather than whenever the queue gets to it, so the picture does not depend on timing.
  RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pump();
  const Picture picture = Capture(hwnd());
  ASSERT_FALSE(picture.pixels.empty()) << "GetDIBits failed";

  const std::filesystem::path folder = VEXA_ARTIFACT_DIR;
  std::filesystem::create_directories(folder);
  const std::filesystem::path shot = folder / "window-win32.bmp";
  std::filesystem::remove(shot);
  WriteBmp(picture, shot);
  ASSERT_TRUE(std::filesystem::exists(shot)) << shot;
  EXPECT_GT(std::filesystem::file_size(shot), picture.pixels.size()) << shot;

  // The 3-pixel margin around the controls shows the window's own background.
  EXPECT_EQ(picture.ClientPixel(1, 1), kSkyBlue);
  EXPECT_EQ(picture.ClientPixel(692, 149), kSkyBlue);
}

TEST_F(WindowTest, FastButtonStaysWholeWhereItOverlapsTheUpdateButton) {
  const Box fast = PlaceOf(frame_->fast_button());
  const Box update = PlaceOf(frame_->update_button());
  const int top = std::max(fast.y, update.y);
  const int bottom = std::min(fast.y + fast.height, update.y + update.height);
  ASSERT_LT(top, bottom) << "the two buttons no longer overlap";

  // Focus, pressing and hovering repaint one button on its own: whichever painted last, the
  // shared strip must look the same.
  RedrawWindow(frame_->update_button(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  const Picture update_last = Capture(hwnd());
  RedrawWindow(frame_->fast_button(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  const Picture fast_last = Capture(hwnd());
  ASSERT_FALSE(update_last.pixels.empty() || fast_last.pixels.empty()) << "GetDIBits failed";

  int differing = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = fast.x; x < fast.x + fast.width; ++x) {
      if (update_last.ClientPixel(x, y) != fast_last.ClientPixel(x, y)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0) << "the update button paints over the fast button";
}

TEST_F(WindowTest, ClosingWhenIdleDestroysTheWindowAndEndsTheMessageLoop) {
  const HWND window = hwnd();
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(frame_->alive());
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(Pump(1)) << "no quit message for the program's message loop";
}

// ---- clicks --------------------------------------------------------------------------------

class WindowClickTest : public WindowTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(WindowClickTest, RunsAndLeavesTheWindowInItsFinalState) {
  const ClickCase& c = GetParam();
  steps_.outcomes = c.outcomes;

  // As a mouse click does: the button tells its parent, which runs the update inside the click.
  SendMessageW(c.button == Button::kFast ? frame_->fast_button() : frame_->update_button(), BM_CLICK, 0, 0);
  Pump();

  EXPECT_EQ(steps_.stages, c.stages);
  EXPECT_EQ(TextOf(frame_->status_label()), c.status);
  EXPECT_EQ(PositionOf(frame_->total_bar()), c.total);
  EXPECT_EQ(frame_->TotalBar().Position(), c.total);
  EXPECT_EQ(frame_->OperationBar().Style(), engine::pbstNormal);
  EXPECT_EQ(StyleOf(frame_->operation_bar()) & PBS_MARQUEE, 0);
  EXPECT_FALSE(IsWindowEnabled(frame_->update_button()));
  EXPECT_FALSE(IsWindowEnabled(frame_->fast_button()));

  // The window lends its operation bar to the engine, in window mode.
  ASSERT_EQ(steps_.run_modes.size(), 1u);
  EXPECT_EQ(steps_.run_modes[0].first, engine::RunMode::kWindow);
  EXPECT_EQ(steps_.run_modes[0].second, &frame_->OperationBar());

  // The service is stopped first; the rest of the launches come only when the run gets that far.
  ASSERT_EQ(steps_.launches.size(), c.launches);
  EXPECT_EQ(steps_.launches[0].program, "NET");
  EXPECT_EQ(steps_.launches[0].parameters, "STOP svcVexaUpdate");
  EXPECT_FALSE(steps_.launches[0].bar_pulsing);
  for (std::size_t i = 1; i < steps_.launches.size(); ++i) {
    EXPECT_TRUE(steps_.launches[i].bar_pulsing)
        << "the operation bar pulses while the service is handled, launch " << i << " " << steps_.launches[i].program;
  }
  if (steps_.launches.size() > 1) {
    // Elevation prompts of the service launches belong to this window.
    EXPECT_EQ(steps_.launches[1].owner, frame_->Handle()) << steps_.launches[1].program;
    EXPECT_EQ(steps_.launches[1].owner, reinterpret_cast<platform::WindowHandle>(hwnd()));
  }

  EXPECT_FALSE(catcher_.lost);
  std::vector<std::string> errors;
  for (const auto& box : catcher_.shown) {
    errors.push_back(box.message);
    EXPECT_EQ(box.caption, kErrorCaption);
    EXPECT_EQ(box.owner, hwnd());
    EXPECT_TRUE(box.error_icon);
  }
  EXPECT_EQ(errors, c.errors);
  EXPECT_TRUE(IsWindowVisible(hwnd()));
  EXPECT_TRUE(frame_->alive());
}

TEST_F(WindowTest, ClosingDuringARunLetsTheRunFinishThenTheWindowGoes) {
  const HWND window = hwnd();
  bool visible_after_close = true;
  bool alive_after_close = false;
  steps_.on_stage = [&](const std::string& stage) {
    // Queued like a click on the close box, so the run's own message handling delivers it.
    if (stage == "Atualizar") PostMessageW(window, WM_CLOSE, 0, 0);
    if (stage == "ExecutaScript") {
      visible_after_close = IsWindowVisible(window) != FALSE;
      alive_after_close = frame_->alive() && IsWindow(window);
    }
  };

  SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(frame_->update_button()), BN_CLICKED),
               reinterpret_cast<LPARAM>(frame_->update_button()));

  EXPECT_FALSE(visible_after_close) << "the window hides as soon as it is closed";
  EXPECT_TRUE(alive_after_close) << "the window stays until the run has finished";
  EXPECT_EQ(steps_.stages, kAllStages);
  EXPECT_EQ(steps_.launches.size(), 9u) << "the service phase ran after the close";
  EXPECT_TRUE(catcher_.shown.empty());
  EXPECT_FALSE(frame_->alive());
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(Pump(1)) << "no quit message for the program's message loop";
}

// Windows asks every window before a log-off or restart; during a run the answer is no, from the
// first stage to the end of the service phase, and yes again afterwards.
TEST_F(WindowTest, RefusesTheEndOfTheSessionWhileARunGoesOn) {
  const HWND window = hwnd();
  std::vector<LRESULT> answers;
  steps_.on_stage = [&](const std::string& stage) {
    if (stage == "DownloadVEXA" || stage == "Atualizar") {
      answers.push_back(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
    }
  };
  EXPECT_NE(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), FALSE) << "nothing to refuse before a run";

  SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(frame_->update_button()), BN_CLICKED),
               reinterpret_cast<LPARAM>(frame_->update_button()));

  EXPECT_EQ(answers, (std::vector<LRESULT>{FALSE, FALSE}));
  EXPECT_EQ(steps_.launches.size(), 9u) << "the run went on to its end";
  EXPECT_NE(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), FALSE) << "let go after the service phase";
}

std::string CaseName(const ::testing::TestParamInfo<ClickCase>& param_info) { return param_info.param.name; }

INSTANTIATE_TEST_SUITE_P(Clicks, WindowClickTest, ::testing::ValuesIn(kClickCases), CaseName);

}  // namespace

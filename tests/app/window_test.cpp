// The update window, created for real under an X display, driven through its two click handlers
// with a stand-in engine that launches nothing.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/iconbndl.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "app/wx/update_window.h"
#include "tests/fixtures/scripted_update_steps.h"
#include "tests/fixtures/wx_session.h"

// Readable failure messages for control rectangles.
static void PrintTo(const wxRect& rect, std::ostream* os) {
  *os << "(" << rect.x << "," << rect.y << ") " << rect.width << "x" << rect.height;
}

namespace {

using testing_support::Button;
using testing_support::ClickCase;
using testing_support::kAllStages;
using testing_support::kClickCases;
using testing_support::kFinalText;
using testing_support::MessageBoxCatcher;
using testing_support::Pump;
using testing_support::Utf8;
using testing_support::WxSession;

// The variable exists only so that this call runs during static initialisation, before
// RUN_ALL_TESTS, which sets the environment up ahead of the first test. GoogleTest takes ownership
// of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kWxSession = ::testing::AddGlobalTestEnvironment(new WxSession);

// ---- fixture -------------------------------------------------------------------------------

class WindowTest : public ::testing::Test {
 protected:
  // A skip returns from here at once, leaving frame_ null, and TearDown still runs after it. The
  // catcher goes in before the window is built, because a message box is modal and would otherwise
  // hold the test until someone answered it.
  void SetUp() override {
    if (!WxSession::ready()) GTEST_SKIP() << WxSession::why_not();
    catcher_.Register();
    frame_ = new app::TfrmPrincipal(steps_);
    frame_->Show();
    Pump();
  }

  void TearDown() override {
    if (frame_ != nullptr) {
      // Destroy only queues a top-level window for deletion; wx deletes it while events are being
      // handled, hence the bounded pumping. It has to be gone before the fixture's members are,
      // since it refers to steps_. The pointer may dangle by then, so it is only looked up in the
      // list, not dereferenced.
      frame_->Destroy();
      for (int i = 0; i < 100 && wxTopLevelWindows.Find(frame_) != nullptr; ++i) Pump(1);
      EXPECT_EQ(wxTopLevelWindows.Find(frame_), nullptr) << "the window was not deleted";
      frame_ = nullptr;
    }
    catcher_.Unregister();
  }

  // Hands the event straight to the button's handlers, from where a command event travels up to
  // its parents. The call is synchronous: whatever the handler runs is over when Click returns.
  static void Click(wxButton* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
  }

  testing_support::ScriptedSteps steps_;  // outlives the window that refers to it
  MessageBoxCatcher catcher_;
  app::TfrmPrincipal* frame_ = nullptr;
};

// ---- the window as it opens ----------------------------------------------------------------

TEST_F(WindowTest, HasTheSizeCaptionAndBackgroundOfTheUpdateWindow) {
  EXPECT_EQ(frame_->GetClientSize(), wxSize(694, 151));
  EXPECT_EQ(Utf8(frame_->GetTitle()), "Vexa Update 1205");
  // The colour is read from the window that directly holds the label, as that is what shows behind
  // the controls.
  EXPECT_EQ(frame_->status_label()->GetParent()->GetBackgroundColour(), wxColour(166, 202, 240));
}

TEST_F(WindowTest, ShowsTheProgramsIconAtEachSize) {
  const wxIconBundle icons = frame_->GetIcons();
  ASSERT_EQ(icons.GetIconCount(), 3u);
  for (int size : {16, 32, 48}) {
    // An exact-size lookup gives an invalid icon when the size is absent, so a scaled neighbour
    // cannot pass for it.
    const wxIcon icon = icons.GetIconOfExactSize(wxSize(size, size));
    EXPECT_TRUE(icon.IsOk()) << size;
  }
}

TEST_F(WindowTest, ControlsSitWhereTheyBelong) {
  const std::vector<std::pair<const char*, wxWindow*>> controls = {
      {"pgbTotal", frame_->total_gauge()},        {"pgbOperacao", frame_->operation_gauge()},
      {"lblStatus", frame_->status_label()},      {"btnUpdate", frame_->update_button()},
      {"Btn_Update_fast", frame_->fast_button()},
  };
  // Positions are relative to the parent. The update button covers rows 100 to 129 and the fast
  // button starts at 123, so they share 7 rows on purpose. The Win32 window's test expects the
  // same rectangles.
  const std::map<std::string, wxRect> expected = {
      {"pgbTotal", wxRect(3, 3, 688, 30)},
      {"pgbOperacao", wxRect(3, 39, 688, 30)},
      {"lblStatus", wxRect(3, 75, 688, 19)},
      {"btnUpdate", wxRect(3, 100, 688, 30)},
      {"Btn_Update_fast", wxRect(121, 123, 427, 22)},
  };
  for (const auto& [name, control] : controls) {
    EXPECT_EQ(control->GetRect(), expected.at(name)) << name;
  }
}

TEST_F(WindowTest, BarsStartEmptyWithTheirRanges) {
  EXPECT_EQ(frame_->total_gauge()->GetRange(), 8);
  EXPECT_EQ(frame_->total_gauge()->GetValue(), 0);
  EXPECT_EQ(frame_->operation_gauge()->GetRange(), 100);
  EXPECT_EQ(frame_->operation_gauge()->GetValue(), 0);
}

TEST_F(WindowTest, ShowsItsTextsAndBothButtonsAreEnabled) {
  const wxStaticText* label = frame_->status_label();
  EXPECT_EQ(Utf8(label->GetLabel()), "Clique para executar");
  EXPECT_EQ(label->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
  // Asked for as Tahoma 16 pixels high. wxGTK turns a pixel height into the largest whole point
  // size whose character height fits in it (15 pixels with the fallback face), so the font is
  // compared with the one wx makes from the same request, and its height with the request.
  EXPECT_EQ(Utf8(label->GetFont().GetNativeFontInfoDesc()),
            Utf8(wxFont(wxFontInfo(wxSize(0, 16)).FaceName("Tahoma").Bold()).GetNativeFontInfoDesc()));
  EXPECT_LE(label->GetFont().GetPixelSize().GetHeight(), 16);

  EXPECT_EQ(Utf8(frame_->update_button()->GetLabel()), "Executar Atualização");
  EXPECT_EQ(frame_->update_button()->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(Utf8(frame_->fast_button()->GetLabel()),
            "Executar Após baixar arquivo na pasta C:\\VEXABASE\\_UPDNEW\\Atualiza_Vexa.7z");

  EXPECT_TRUE(frame_->update_button()->IsEnabled());
  EXPECT_TRUE(frame_->fast_button()->IsEnabled());
}

TEST_F(WindowTest, ScreenshotIsSavedAsABuildArtifact) {
  frame_->Raise();
  // Refresh marks the window for repainting and Update paints it now; the longer pump then gives
  // the display time to show it before the capture.
  frame_->Refresh();
  frame_->Update();
  Pump(50);

  const std::filesystem::path folder = VEXA_ARTIFACT_DIR;
  std::filesystem::create_directories(folder);
  const std::filesystem::path shot = folder / "window.png";
  // A picture left by an earlier run would satisfy the checks below even if nothing were captured.
  std::filesystem::remove(shot);
  // Captures the whole screen, not just the window. The quotes keep a path with spaces as one
  // argument.
  const std::string command = "import -window root '" + shot.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ASSERT_TRUE(std::filesystem::exists(shot)) << shot;
  EXPECT_GT(std::filesystem::file_size(shot), 0u) << shot;
}

// ---- clicks --------------------------------------------------------------------------------

class WindowClickTest : public WindowTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(WindowClickTest, RunsAndLeavesTheWindowInItsFinalState) {
  const ClickCase& c = GetParam();
  // Set before the click, because the whole run happens inside it.
  steps_.outcomes = c.outcomes;

  Click(c.button == Button::kFast ? frame_->fast_button() : frame_->update_button());
  Pump();

  EXPECT_EQ(steps_.stages, c.stages);
  EXPECT_EQ(Utf8(frame_->status_label()->GetLabel()), c.status);
  EXPECT_EQ(frame_->total_gauge()->GetValue(), c.total);
  // The gauge on screen and the bar object the window exposes must agree.
  EXPECT_EQ(frame_->TotalBar().Position(), c.total);
  EXPECT_EQ(frame_->OperationBar().Style(), engine::pbstNormal);
  // Both buttons stay disabled once a run has ended, in every case of the table.
  EXPECT_FALSE(frame_->update_button()->IsEnabled());
  EXPECT_FALSE(frame_->fast_button()->IsEnabled());

  // The window lends its operation bar to the engine, in window mode.
  ASSERT_EQ(steps_.run_modes.size(), 1u);
  EXPECT_EQ(steps_.run_modes[0].first, engine::RunMode::kWindow);
  EXPECT_EQ(steps_.run_modes[0].second, &frame_->OperationBar());

  // The service is stopped first; the rest of the launches come only when the run gets that far.
  ASSERT_EQ(steps_.launches.size(), c.launches);
  EXPECT_EQ(steps_.launches[0].program, "NET");
  EXPECT_EQ(steps_.launches[0].parameters, "STOP svcVexaUpdate");
  // Starts at 1 because the first launch, the early stop, comes before the service phase.
  for (std::size_t i = 1; i < steps_.launches.size(); ++i) {
    EXPECT_TRUE(steps_.launches[i].bar_pulsing)
        << "the operation bar pulses while the service is handled, launch " << i << " " << steps_.launches[i].program;
  }

  std::vector<std::string> errors;
  for (const auto& box : catcher_.shown) {
    errors.push_back(box.message);
    EXPECT_EQ(box.caption, "Atualização automatica Vexa Sistemas");
    EXPECT_TRUE(box.style & wxICON_ERROR);
  }
  // Comparing whole lists checks the number and order of the boxes too; an empty list means none
  // may appear.
  EXPECT_EQ(errors, c.errors);
  EXPECT_TRUE(frame_->IsShown());
  EXPECT_NE(wxTopLevelWindows.Find(frame_), nullptr);
}

TEST_F(WindowTest, ClosingDuringARunLetsTheRunFinishThenTheWindowGoes) {
  // The close arrives in the middle of the run, from inside the click handler, so deleting the
  // window at that point would pull it from under its own running code.
  steps_.on_stage = [this](const std::string& stage) {
    if (stage == "Atualizar") frame_->Close();
  };
  Click(frame_->update_button());
  EXPECT_EQ(steps_.stages, kAllStages);
  EXPECT_EQ(steps_.launches.size(), 9u) << "the service phase ran after the close";
  for (int i = 0; i < 100 && wxTopLevelWindows.Find(frame_) != nullptr; ++i) Pump(1);
  EXPECT_EQ(wxTopLevelWindows.Find(frame_), nullptr);
  // The window is already deleted, so TearDown must not call Destroy on it.
  frame_ = nullptr;
}

// The name becomes the test's suffix, so each case needs a unique one made of letters, digits and
// underscores.
std::string CaseName(const ::testing::TestParamInfo<ClickCase>& param_info) { return param_info.param.name; }

// The Win32 window's tests run this same table, so a changed case affects both.
INSTANTIATE_TEST_SUITE_P(Clicks, WindowClickTest, ::testing::ValuesIn(kClickCases), CaseName);

}  // namespace

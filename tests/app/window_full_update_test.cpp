// A full update started from the real window with the real engine: every stage runs under the
// window, pumping its messages and driving its operation bar, against a sample installation.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/msgdlg.h>

#include "app/wx/update_window.h"
#include "engine/dtm_update.h"
#include "engine/run_lock.h"
#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/sample_update.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/todays_run_log.h"
#include "tests/fixtures/wx_session.h"

namespace {

using testing_support::Pump;
using testing_support::Utf8;
using testing_support::WxSession;

[[maybe_unused]] ::testing::Environment* const kWxSession = ::testing::AddGlobalTestEnvironment(new WxSession);

// The window's side of the engine, as the program wires it.
class WindowHost final : public engine::EngineHost {
 public:
  void ProcessMessages() override { wxTheApp->Yield(true); }
  void ShowMessage(const std::string& text, engine::MessageIcon icon) override {
    wxMessageBox(wxString::FromUTF8(text), wxMessageBoxCaptionStr,
                 wxOK | wxCENTRE | (icon == engine::MessageIcon::kError ? wxICON_ERROR : 0));
  }
};

// A sample installation published on loopback, the engine over it with the window's host, and
// the window, as the program wires them; the window goes when the test ends, however it ends.
class WindowFullUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WxSession::ready()) GTEST_SKIP() << WxSession::why_not();
    catcher_.Register();
    catching_ = true;
    config::Settings settings;
    settings.url_directory = sample_.url_directory();
    engine_.emplace(host_, settings, sample_.program_folder());
    engine_->services().program_path = sample_.updater();
  }

  void TearDown() override {
    if (frame_ != nullptr) {
      frame_->Destroy();
      for (int i = 0; i < 100 && wxTopLevelWindows.Find(frame_) != nullptr; ++i) Pump(1);
    }
    if (catching_) catcher_.Unregister();
  }

  // The window, shown; given the program folder, it holds the folder for each of its runs.
  void OpenWindow(bool holds_folder) {
    frame_ =
        holds_folder ? new app::TfrmPrincipal(*engine_, sample_.program_folder()) : new app::TfrmPrincipal(*engine_);
    frame_->Show();
    Pump();
  }

  void ClickUpdate() {
    wxCommandEvent click(wxEVT_BUTTON, frame_->update_button()->GetId());
    click.SetEventObject(frame_->update_button());
    frame_->update_button()->ProcessWindowEvent(click);
  }

  testing_support::SampleUpdate sample_;
  const testing_support::ScopedVariable path_{"PATH", sample_.commands_folder() + ":" + std::getenv("PATH")};
  const testing_support::ScopedVariable record_{"VEXA_LAUNCH_RECORD", sample_.launch_record()};
  testing_support::MessageBoxCatcher catcher_;
  bool catching_ = false;
  WindowHost host_;
  std::optional<engine::TdtmUpdate> engine_;
  app::TfrmPrincipal* frame_ = nullptr;
};

TEST_F(WindowFullUpdateTest, TheUpdateButtonRunsEveryStageAndUpdatesTheInstallation) {
  OpenWindow(false);

  ClickUpdate();
  Pump();

  EXPECT_EQ(Utf8(frame_->status_label()->GetLabel()),
            "Fim do processo... - Agora é so fechar esta tela no X e Re-Abrir o Sistema Vexa ");
  EXPECT_EQ(frame_->total_gauge()->GetValue(), 8);
  EXPECT_EQ(frame_->OperationBar().Style(), engine::pbstNormal);
  EXPECT_FALSE(frame_->update_button()->IsEnabled());
  EXPECT_TRUE(catcher_.shown.empty()) << catcher_.shown.front().message;
  EXPECT_EQ(sample_.Installation(), sample_.Updated());
  EXPECT_EQ(sample_.Backup(), sample_.BackedUp());
  // The service's stop twice, the script, the service sequence; no TASKKILL for a package file,
  // since no process bears one's name.
  EXPECT_EQ(testing_support::WaitForLaunches(sample_.launch_record(), 11).size(), 11u);
  EXPECT_EQ(sample_.ReportsReceived(), 0);
}

// The window holds the program folder for its run, not for its life: a run without a window
// (a second process, as the nightly task is) is refused while the window's run goes on, and
// goes through once it has ended, though the window stays open.
TEST_F(WindowFullUpdateTest, TheWindowHoldsTheFolderForItsRunOnly) {
  OpenWindow(true);

  const auto quick_run = [this] { return sample_.Run({"--run", "quick"}); };
  {
    // Taken while the window is open and idle: that is no run of the window's.
    const auto idle = quick_run();
    EXPECT_EQ(idle.exit_code, 0) << idle.err;
  }
  // Runs at the run's first message processing, when the window's run holds the folder.
  std::optional<testing_support::ProgramResult> during;
  bool window_running = false;
  frame_->CallAfter([&] {
    window_running = !frame_->update_button()->IsEnabled();
    during = quick_run();
  });
  ClickUpdate();
  Pump();

  ASSERT_TRUE(during.has_value());
  EXPECT_TRUE(window_running) << "the second run came after the window's";
  EXPECT_EQ(during->exit_code, 75) << during->err;
  EXPECT_EQ(during->err, std::string("VexaUpdate: ") + engine::kAnotherUpdateRunning + "\n");
  EXPECT_EQ(Utf8(frame_->status_label()->GetLabel()),
            "Fim do processo... - Agora é so fechar esta tela no X e Re-Abrir o Sistema Vexa ");

  // "Fim do processo..." shows and the window stays open: the nightly run is not held off.
  const auto after = quick_run();
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_TRUE(catcher_.shown.empty()) << catcher_.shown.front().message;
}

// A run started from the window while another updater holds the folder does nothing, says so in
// an error box and in the run log, and leaves the buttons for a later try.
TEST_F(WindowFullUpdateTest, ARunStartedWhileAnotherUpdaterHoldsTheFolderDoesNothing) {
  OpenWindow(true);

  {
    const engine::RunLock other(sample_.program_folder());
    ASSERT_TRUE(other.Held());
    ClickUpdate();
    Pump();
  }

  ASSERT_EQ(catcher_.shown.size(), 1u);
  EXPECT_EQ(catcher_.shown.front().message, engine::kAnotherUpdateRunning);
  EXPECT_TRUE(frame_->update_button()->IsEnabled());
  EXPECT_FALSE(std::filesystem::exists(sample_.launch_record())) << "not even the service is stopped";
  EXPECT_NE(testing_support::TodaysRunLog(sample_.program_folder())
                .find("Falha(22) TravaPasta\r\nanother update is running in this folder"),
            std::string::npos);
}

}  // namespace

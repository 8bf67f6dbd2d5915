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

TEST(WindowFullUpdateTest, TheUpdateButtonRunsEveryStageAndUpdatesTheInstallation) {
  if (!WxSession::ready()) GTEST_SKIP() << WxSession::why_not();
  testing_support::SampleUpdate sample;
  const testing_support::ScopedVariable path("PATH", sample.commands_folder() + ":" + std::getenv("PATH"));
  const testing_support::ScopedVariable record("VEXA_LAUNCH_RECORD", sample.launch_record());
  testing_support::MessageBoxCatcher catcher;
  catcher.Register();

  WindowHost host;
  config::Settings settings;
  settings.url_directory = sample.url_directory();
  engine::TdtmUpdate engine(host, settings, sample.program_folder());
  engine.services().program_path = sample.updater();
  auto* frame = new app::TfrmPrincipal(engine);
  frame->Show();
  Pump();

  wxCommandEvent click(wxEVT_BUTTON, frame->update_button()->GetId());
  click.SetEventObject(frame->update_button());
  frame->update_button()->ProcessWindowEvent(click);
  Pump();

  EXPECT_EQ(Utf8(frame->status_label()->GetLabel()),
            "Fim do processo... - Agora é so fechar esta tela no X e Re-Abrir o Sistema Vexa ");
  EXPECT_EQ(frame->total_gauge()->GetValue(), 8);
  EXPECT_EQ(frame->OperationBar().Style(), engine::pbstNormal);
  EXPECT_FALSE(frame->update_button()->IsEnabled());
  EXPECT_TRUE(catcher.shown.empty()) << catcher.shown.front().message;
  EXPECT_EQ(sample.Installation(), sample.Updated());
  EXPECT_EQ(sample.Backup(), sample.BackedUp());
  // The service's stop twice, the script, the service sequence; no TASKKILL for a package file,
  // since no process bears one's name.
  EXPECT_EQ(testing_support::WaitForLaunches(sample.launch_record(), 11).size(), 11u);
  EXPECT_EQ(sample.ReportsReceived(), 0);

  frame->Destroy();
  for (int i = 0; i < 100 && wxTopLevelWindows.Find(frame) != nullptr; ++i) Pump(1);
  catcher.Unregister();
}

// The window holds the program folder for its run, not for its life: a run without a window
// (a second process, as the nightly task is) is refused while the window's run goes on, and
// goes through once it has ended, though the window stays open.
TEST(WindowFullUpdateTest, TheWindowHoldsTheFolderForItsRunOnly) {
  if (!WxSession::ready()) GTEST_SKIP() << WxSession::why_not();
  testing_support::SampleUpdate sample;
  const testing_support::ScopedVariable path("PATH", sample.commands_folder() + ":" + std::getenv("PATH"));
  const testing_support::ScopedVariable record("VEXA_LAUNCH_RECORD", sample.launch_record());
  testing_support::MessageBoxCatcher catcher;
  catcher.Register();

  WindowHost host;
  config::Settings settings;
  settings.url_directory = sample.url_directory();
  engine::TdtmUpdate engine(host, settings, sample.program_folder());
  engine.services().program_path = sample.updater();
  auto* frame = new app::TfrmPrincipal(engine, sample.program_folder());
  frame->Show();
  Pump();

  const auto quick_run = [&sample] { return sample.Run({"--run", "quick"}); };
  {
    // Taken while the window is open and idle: that is no run of the window's.
    const auto idle = quick_run();
    EXPECT_EQ(idle.exit_code, 0) << idle.err;
  }
  // Runs at the run's first message processing, when the window's run holds the folder.
  std::optional<testing_support::ProgramResult> during;
  bool window_running = false;
  frame->CallAfter([&] {
    window_running = !frame->update_button()->IsEnabled();
    during = quick_run();
  });
  wxCommandEvent click(wxEVT_BUTTON, frame->update_button()->GetId());
  click.SetEventObject(frame->update_button());
  frame->update_button()->ProcessWindowEvent(click);
  Pump();

  ASSERT_TRUE(during.has_value());
  EXPECT_TRUE(window_running) << "the second run came after the window's";
  EXPECT_EQ(during->exit_code, 75) << during->err;
  EXPECT_EQ(during->err, std::string("VexaUpdate: ") + engine::kAnotherUpdateRunning + "\n");
  EXPECT_EQ(Utf8(frame->status_label()->GetLabel()),
            "Fim do processo... - Agora é so fechar esta tela no X e Re-Abrir o Sistema Vexa ");

  // "Fim do processo..." shows and the window stays open: the nightly run is not held off.
  const auto after = quick_run();
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_TRUE(catcher.shown.empty()) << catcher.shown.front().message;

  frame->Destroy();
  for (int i = 0; i < 100 && wxTopLevelWindows.Find(frame) != nullptr; ++i) Pump(1);
  catcher.Unregister();
}

// A run started from the window while another updater holds the folder does nothing, says so in
// an error box and in the run log, and leaves the buttons for a later try.
TEST(WindowFullUpdateTest, ARunStartedWhileAnotherUpdaterHoldsTheFolderDoesNothing) {
  if (!WxSession::ready()) GTEST_SKIP() << WxSession::why_not();
  testing_support::SampleUpdate sample;
  const testing_support::ScopedVariable path("PATH", sample.commands_folder() + ":" + std::getenv("PATH"));
  const testing_support::ScopedVariable record("VEXA_LAUNCH_RECORD", sample.launch_record());
  testing_support::MessageBoxCatcher catcher;
  catcher.Register();

  WindowHost host;
  config::Settings settings;
  settings.url_directory = sample.url_directory();
  engine::TdtmUpdate engine(host, settings, sample.program_folder());
  engine.services().program_path = sample.updater();
  auto* frame = new app::TfrmPrincipal(engine, sample.program_folder());
  frame->Show();
  Pump();

  {
    const engine::RunLock other(sample.program_folder());
    ASSERT_TRUE(other.Held());
    wxCommandEvent click(wxEVT_BUTTON, frame->update_button()->GetId());
    click.SetEventObject(frame->update_button());
    frame->update_button()->ProcessWindowEvent(click);
    Pump();
  }

  ASSERT_EQ(catcher.shown.size(), 1u);
  EXPECT_EQ(catcher.shown.front().message, engine::kAnotherUpdateRunning);
  EXPECT_TRUE(frame->update_button()->IsEnabled());
  EXPECT_FALSE(std::filesystem::exists(sample.launch_record())) << "not even the service is stopped";
  EXPECT_NE(testing_support::TodaysRunLog(sample.program_folder())
                .find("Falha(22) TravaPasta\r\nanother update is running in this folder"),
            std::string::npos);

  frame->Destroy();
  for (int i = 0; i < 100 && wxTopLevelWindows.Find(frame) != nullptr; ++i) Pump(1);
  catcher.Unregister();
}

}  // namespace

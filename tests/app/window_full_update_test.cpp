// A full update started from the real window with the real engine: every stage runs under the
// window, pumping its messages and driving its operation bar, against a sample installation.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/msgdlg.h>

#include "app/wx/update_window.h"
#include "engine/dtm_update.h"
#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/sample_update.h"
#include "tests/fixtures/scoped_variable.h"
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

}  // namespace

/*
 * Runs app::UpdateRun against a recording view and recording steps, and compares the exact order
 * of what it does with expected sequences. The bars, the view and the steps append text to one
 * shared event list, so the order between screen changes, launches and engine steps is checked as
 * well as their content. Small builders (Status, Stage, Preamble, ServicePhase, Join) produce the
 * expected list in the same text format, so a change to a recorded text must be made on both
 * sides. The result set for a step decides whether it succeeds, fails or throws, which drives the
 * stopped, finished and exception paths.
 */
#include "app/update_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>

#include "engine/program_folder.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using Events = std::vector<std::string>;

// The value is only compared: it has to differ from 0, which stands for a launch without an owner
// window.
constexpr platform::WindowHandle kMainWindow = 0x1234;
// The final slash matters, because file names are appended directly to the folder, as in kFolder +
// "VexaUpdatesvc.exe".
const std::string kFolder = "/opt/VEXABASE/";
// Compared whole, so the blank at the end is part of the expected text.
const std::string kFinal = "Fim do processo... - Agora é so fechar esta tela no X e Re-Abrir o Sistema Vexa ";

// Keeps what it is given, so that reads return the last value set, and records each set even when
// the value does not change. The name prefix tells the two bars apart in the shared list:
// SetPosition(4) on the total bar gives "total.Position=4".
class RecordingBar final : public engine::ProgressBar {
 public:
  RecordingBar(Events& events, std::string name) : events_(events), name_(std::move(name)) {}
  int Position() const override { return position_; }
  void SetPosition(int p) override {
    position_ = p;
    events_.push_back(name_ + ".Position=" + std::to_string(p));
  }
  int Max() const override { return max_; }
  void SetMax(int m) override {
    max_ = m;
    events_.push_back(name_ + ".Max=" + std::to_string(m));
  }
  engine::TProgressBarStyle Style() const override { return style_; }
  void SetStyle(engine::TProgressBarStyle s) override {
    style_ = s;
    events_.push_back(name_ + (s == engine::pbstMarquee ? ".Style=marquee" : ".Style=normal"));
  }

 private:
  Events& events_;
  std::string name_;
  int position_ = 0;
  int max_ = 0;
  engine::TProgressBarStyle style_ = engine::pbstNormal;
};

// Both bars write to the same list as the view itself, which keeps their events in order with
// status texts and message pumping. Asking for a bar or for the handle leaves no event.
class RecordingView final : public app::UpdateView {
 public:
  explicit RecordingView(Events& events) : events_(events), total_(events, "total"), operation_(events, "op") {}
  engine::ProgressBar& TotalBar() override { return total_; }
  engine::ProgressBar& OperationBar() override { return operation_; }
  void SetStatus(const std::string& text) override {
    status = text;
    events_.push_back("status=" + text);
  }
  void DisableButtons() override { events_.push_back("disable buttons"); }
  void ProcessMessages() override { events_.push_back("pump"); }
  platform::WindowHandle Handle() override { return kMainWindow; }
  void HoldEndOfSession(bool hold) override { events_.push_back(hold ? "hold session" : "release session"); }

  // Holds the last text set, for tests that check where a run ended without comparing the whole
  // list.
  std::string status;

 private:
  Events& events_;
  RecordingBar total_;
  RecordingBar operation_;
};

enum class Result { kTrue, kFalse, kThrow };

// Stands in for the engine: launches start no process and report success, while the update steps
// answer as the test has set in results.
class RecordingSteps final : public engine::UpdateSteps {
 public:
  RecordingSteps(Events& events, RecordingView& view) : events_(events), view_(view) {}

  std::string GetPastaApp() const override { return kFolder; }
  bool RunAsAdminAndWaitForCompletion(platform::WindowHandle owner, const std::string& program,
                                      const std::string& parameters, const std::string& working_folder, int show_mode,
                                      bool wait) override {
    // Fields are joined with "|", and an empty one leaves two bars side by side: stopping the
    // service with no folder and no owner gives "launch NET|STOP svcVexaUpdate||0|wait|none". An
    // owner that is neither the main window nor 0 shows as "?", so it cannot match an expected
    // event.
    events_.push_back("launch " + program + "|" + parameters + "|" + working_folder + "|" + std::to_string(show_mode) +
                      (wait ? "|wait" : "|nowait") +
                      (owner == kMainWindow ? "|main"
                       : owner == 0         ? "|none"
                                            : "|?"));
    return true;
  }
  void SetRunMode(engine::RunMode mode, engine::ProgressBar* bar) override {
    // The bar is recognised by its address, so lending the total bar instead of the operation bar
    // would show as "bar=?".
    events_.push_back(std::string(mode == engine::RunMode::kWindow ? "mode=window" : "mode=headless") +
                      (bar == &view_.OperationBar() ? " bar=op"
                       : bar == nullptr             ? " bar=none"
                                                    : " bar=?"));
  }
  bool DownloadVEXA() override { return Step("DownloadVEXA"); }
  bool Extrair7Z() override { return Step("Extrair7Z"); }
  bool BackupVEXA() override { return Step("BackupVEXA"); }
  bool Atualizar() override { return Step("Atualizar"); }
  bool ExecutaScript() override { return Step("ExecutaScript"); }
  // Recorded, and looked up in results, as "VerificaServico" and not under the method's name.
  bool CheckServiceRunning() override { return Step("VerificaServico"); }

  // Keyed by the recorded step name; a step without an entry succeeds.
  std::map<std::string, Result> results;

 private:
  bool Step(const std::string& name) {
    // Recorded before the result is applied, so a step that throws still appears in the list.
    events_.push_back(name);
    const Result r = results.count(name) ? results[name] : Result::kTrue;
    if (r == Result::kThrow) throw std::runtime_error(name + " raised");
    return r == Result::kTrue;
  }
  Events& events_;
  RecordingView& view_;
};

Events Status(const std::string& text) { return {"status=" + text, "pump"}; }

// Stage(1, "Fazendo download aguarde...", "DownloadVEXA") gives six events: total.Position=1,
// op.Max=100, op.Position=0, the status, the pump and the step. An empty operation leaves out the
// last, as in stage 6, which calls no step.
Events Stage(int k, const std::string& text, const std::string& operation) {
  Events e{"total.Position=" + std::to_string(k), "op.Max=100", "op.Position=0"};
  for (auto& s : Status(text)) e.push_back(s);
  if (!operation.empty()) e.push_back(operation);
  return e;
}

// The service is stopped before the run mode is set, and that launch has no owner window.
Events Preamble(const std::string& mode) {
  Events e{"total.Position=0", "disable buttons", "hold session"};
  for (auto& s : Status("Parando Serviço...")) e.push_back(s);
  e.push_back("launch NET|STOP svcVexaUpdate||0|wait|none");
  e.push_back(mode);
  return e;
}

// The total is 7 after the six stages of a full run and 1 in a quick run; both end at 8. The
// session is released after the service check but before the bar returns to normal and the final
// text appears.
Events ServicePhase(int total) {
  const std::string salva = kFolder + "Salva_Center" + platform::kPathDelim;
  Events e{"total.Position=" + std::to_string(total), "op.Style=marquee"};
  for (auto& s : Status("Iniciando Serviço...")) e.push_back(s);
  // Unlike the stop in the preamble, this one is owned by the main window.
  for (const char* launch :
       {"launch TASKKILL|/F /IM VexaUpdatesvc.exe /T||0|wait|main", "launch NET|STOP svcVexaUpdate||0|wait|main"}) {
    e.push_back(launch);
  }
  for (const char* params : {"/uninstall /silent", "--uninstall", "--install", "/install /silent"}) {
    e.push_back("launch " + kFolder + "VexaUpdatesvc.exe|" + params + "|" + kFolder + "|0|wait|main");
  }
  e.push_back("launch NET|START svcVexaUpdate||0|wait|none");
  // The one launch that is not waited for, and the one with show mode 1.
  e.push_back("launch " + salva + "SALVA.exe||" + salva + "|1|nowait|none");
  e.push_back("VerificaServico");
  e.push_back("release session");
  e.push_back("op.Style=normal");
  e.push_back("total.Position=8");
  for (auto& s : Status(kFinal)) e.push_back(s);
  return e;
}

Events Join(std::initializer_list<Events> parts) {
  Events all;
  for (const Events& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The events are declared first because the view and the steps keep references to them, and the
// steps also refer to the view.
class RunSequenceTest : public ::testing::Test {
 protected:
  Events events_;
  RecordingView view_{events_};
  RecordingSteps steps_{events_, view_};
};

TEST_F(RunSequenceTest, FullRunPassesEveryStageThenTheServicePhase) {
  app::UpdateRun run(steps_, view_, engine::RunMode::kWindow);
  EXPECT_EQ(run.Full(), app::RunOutcome::kFinished);
  EXPECT_EQ(
      events_,
      Join({Preamble("mode=window bar=op"), Stage(1, "Fazendo download aguarde...", "DownloadVEXA"),
            Stage(2, "Extraindo arquivos aguarde...", "Extrair7Z"), Stage(3, "Criando backup aguarde...", "BackupVEXA"),
            Stage(4, "Atualizando aguarde...", "Atualizar"), Stage(5, "Executando script aguarde...", "ExecutaScript"),
            Stage(6, "Criando File Server aguarde...", ""), ServicePhase(7)}));
}

TEST_F(RunSequenceTest, LaterStepsThatFailDoNotStopTheRun) {
  steps_.results = {{"BackupVEXA", Result::kFalse}, {"Atualizar", Result::kFalse}, {"ExecutaScript", Result::kFalse}};
  app::UpdateRun run(steps_, view_, engine::RunMode::kWindow);
  EXPECT_EQ(run.Full(), app::RunOutcome::kFinished);
  EXPECT_EQ(view_.status, kFinal);
  EXPECT_EQ(view_.TotalBar().Position(), 8);
}

TEST_F(RunSequenceTest, AServiceNotRunningAtTheEndIsAFailedStepOfAFinishedRun) {
  // Both kinds of run must report the failed check through FailedSteps while still counting as
  // finished.
  for (const bool full : {true, false}) {
    steps_.results = {{"VerificaServico", Result::kFalse}};
    app::UpdateRun run(steps_, view_, engine::RunMode::kHeadless);
    EXPECT_EQ(full ? run.Full() : run.Quick(), app::RunOutcome::kFinished);
    EXPECT_EQ(run.FailedSteps(), std::vector<std::string>{"service"});
    EXPECT_EQ(view_.status, kFinal);
  }
}

// The expected tail has no ServicePhase, hence no START launch, yet the session is still released
// as the last event.
TEST_F(RunSequenceTest, FailedDownloadOrExtractionStopsWithTheServiceLeftStopped) {
  struct Case {
    const char* failing;
    Events tail;
  };
  const Case cases[] = {
      {"DownloadVEXA", Join({Stage(1, "Fazendo download aguarde...", "DownloadVEXA"),
                             Status("Falha no download..."),
                             {"release session"}})},
      {"Extrair7Z", Join({Stage(1, "Fazendo download aguarde...", "DownloadVEXA"),
                          Stage(2, "Extraindo arquivos aguarde...", "Extrair7Z"),
                          Status("Falha ao extrair arquivos..."),
                          {"release session"}})},
  };
  for (const Case& c : cases) {
    // The list is emptied in place, since the view and the steps go on writing to this same object
    // in the next case.
    events_.clear();
    steps_.results = {{c.failing, Result::kFalse}};
    app::UpdateRun run(steps_, view_, engine::RunMode::kWindow);
    EXPECT_EQ(run.Full(), app::RunOutcome::kStopped);
    EXPECT_EQ(events_, Join({Preamble("mode=window bar=op"), c.tail})) << c.failing;
  }
}

TEST_F(RunSequenceTest, AnExceptionEndsTheRunWhereItIs) {
  steps_.results = {{"Atualizar", Result::kThrow}};
  app::UpdateRun run(steps_, view_, engine::RunMode::kWindow);
  EXPECT_THROW(run.Full(), std::runtime_error);
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_[events_.size() - 2], "Atualizar");
  EXPECT_EQ(events_.back(), "release session") << "the end of the session is let go however the run ends";
  EXPECT_EQ(view_.status, "Atualizando aguarde...");
  EXPECT_EQ(view_.TotalBar().Position(), 4);
  // With the exception raised at stage 4 the service phase is not reached, so no recorded event
  // may hold a START command.
  for (const std::string& e : events_) EXPECT_EQ(e.find("START"), std::string::npos) << e;
}

TEST_F(RunSequenceTest, QuickRunIsThePreambleAndTheServicePhaseAlone) {
  app::UpdateRun run(steps_, view_, engine::RunMode::kWindow);
  EXPECT_EQ(run.Quick(), app::RunOutcome::kFinished);
  EXPECT_EQ(events_, Join({Preamble("mode=window bar=op"), ServicePhase(1)}));
}

// The steps get a null bar, but the run still moves the view's own bars: apart from the mode event
// the sequence equals that of a quick run with a window.
TEST_F(RunSequenceTest, WithoutAWindowNoBarIsLent) {
  app::UpdateRun run(steps_, view_, engine::RunMode::kHeadless);
  run.Quick();
  EXPECT_EQ(events_, Join({Preamble("mode=headless bar=none"), ServicePhase(1)}));
}

TEST_F(RunSequenceTest, ThePreambleDeletesTheBatchFileNamedAfterTheProgram) {
  // The path follows the running program, here the test executable, with its extension replaced by
  // ".bat".
  const std::string bat = engine::ChangeFileExt(platform::RunningProgramPath(), ".bat");
  testing_support::WriteFile(bat, "@echo off\r\n");
  app::UpdateRun run(steps_, view_, engine::RunMode::kWindow);
  run.Quick();
  EXPECT_FALSE(std::filesystem::exists(bat));
  // And without one the run goes on just the same.
  events_.clear();
  run.Quick();
  EXPECT_EQ(view_.status, kFinal);
}

}  // namespace

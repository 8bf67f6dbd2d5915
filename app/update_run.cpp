#include "app/update_run.h"

#include "engine/launch/service_commands.h"
#include "engine/program_folder.h"

namespace app {
namespace {

constexpr int kOperationMax = 100;
constexpr int kFinalTotal = 8;
const char* const kFinalText = "Fim do processo... - Agora é so fechar esta tela no X e Re-Abrir o Sistema Vexa ";

}  // namespace

class UpdateRun::SessionHold {
 public:
  explicit SessionHold(UpdateRun& run) : run_(run) {}
  ~SessionHold() { run_.HoldEndOfSession(false); }
  SessionHold(const SessionHold&) = delete;
  SessionHold& operator=(const SessionHold&) = delete;

 private:
  UpdateRun& run_;
};

UpdateRun::UpdateRun(engine::UpdateSteps& steps, UpdateView& view, engine::RunMode mode)
    : steps_(steps), view_(view), mode_(mode) {}

void UpdateRun::ShowStatus(const std::string& text) {
  view_.SetStatus(text);
  view_.ProcessMessages();
}

void UpdateRun::EnterStage(int stage, const std::string& text) {
  view_.TotalBar().SetPosition(stage);
  view_.OperationBar().SetMax(kOperationMax);
  view_.OperationBar().SetPosition(0);
  ShowStatus(text);
}

void UpdateRun::HoldEndOfSession(bool hold) {
  if (hold == holding_session_) return;
  holding_session_ = hold;
  view_.HoldEndOfSession(hold);
}

void UpdateRun::Preamble() {
  view_.TotalBar().SetPosition(0);
  // Disabled before the first message processing, so no click can start a second run inside this one.
  view_.DisableButtons();
  // A log-off or restart from here to the end of the service phase would leave the service stopped
  // and the installation half replaced.
  HoldEndOfSession(true);
  engine::DeleteOwnBatchFile();
  ShowStatus("Parando Serviço...");
  engine::LaunchStopCommand(steps_);
  steps_.SetRunMode(mode_, mode_ == engine::RunMode::kWindow ? &view_.OperationBar() : nullptr);
  // Before the download, the extraction and the backup: the backup must never copy a
  // half-updated installation.
  steps_.RecoverInterruptedUpdate();
  steps_.SendQueuedReports();
}

void UpdateRun::ServicePhase(int total_position) {
  view_.TotalBar().SetPosition(total_position);
  view_.OperationBar().SetStyle(engine::pbstMarquee);
  ShowStatus("Iniciando Serviço...");
  engine::RunServiceSequence(steps_, view_.Handle());
  if (!steps_.CheckServiceRunning()) failed_steps_.push_back("service");
  HoldEndOfSession(false);
  view_.OperationBar().SetStyle(engine::pbstNormal);
  view_.TotalBar().SetPosition(kFinalTotal);
  ShowStatus(kFinalText);
}

RunOutcome UpdateRun::Full() {
  const SessionHold hold(*this);
  Preamble();

  EnterStage(1, "Fazendo download aguarde...");
  if (!steps_.DownloadVEXA()) {
    ShowStatus("Falha no download...");
    return RunOutcome::kStopped;
  }
  EnterStage(2, "Extraindo arquivos aguarde...");
  if (!steps_.Extrair7Z()) {
    ShowStatus("Falha ao extrair arquivos...");
    return RunOutcome::kStopped;
  }
  // From here on a failed step is reported by the step itself and the update goes on.
  EnterStage(3, "Criando backup aguarde...");
  if (!steps_.BackupVEXA()) failed_steps_.push_back("backup");
  EnterStage(4, "Atualizando aguarde...");
  if (!steps_.Atualizar()) failed_steps_.push_back("replacement");
  EnterStage(5, "Executando script aguarde...");
  if (!steps_.ExecutaScript()) failed_steps_.push_back("post-update script");
  EnterStage(6, "Criando File Server aguarde...");

  ServicePhase(7);
  return RunOutcome::kFinished;
}

RunOutcome UpdateRun::Quick() {
  const SessionHold hold(*this);
  Preamble();
  ServicePhase(1);
  return RunOutcome::kFinished;
}

}  // namespace app

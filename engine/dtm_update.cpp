#include "engine/dtm_update.h"

#include <algorithm>
#include <thread>

#include "base/text.h"
#include "engine/program_folder.h"
#include "engine/work_folders.h"
#include "engine/work_names.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "remote/push.h"

namespace engine {

TdtmUpdate::TdtmUpdate(EngineHost& host, config::Settings settings, std::string program_folder)
    : host_(host), settings_(std::move(settings)), program_folder_(std::move(program_folder)) {
  // A folder that cannot be made is not an error here: the step that needs it fails and reports.
  // Each is the updater's own (restricted to it) and never one that is a link: the program checks
  // them all before a run (CheckWorkFolders) and refuses to run through one.
  platform::CreateFolders(GetPastaApp());
  sPastaNova = GetPastaApp() + kNewFolderName + platform::kPathDelim;
  PrepareOwnFolder(sPastaNova);
  sPastaBackup = GetPastaApp() + kBackupFolderName + platform::kPathDelim;
  PrepareOwnFolder(sPastaBackup);
  sPastaTemp = GetPastaApp() + kTempFolderName + platform::kPathDelim;
  PrepareOwnFolder(sPastaTemp);
  services_.keep_responsive = [this] { ProcessMessagesUnderWindow(); };
  services_.pause = [this](std::chrono::milliseconds wait) { PauseResponding(wait); };
  services_.lookup_failed = [this](const std::string& key, const std::string& exchange) {
    GravaLogErro("Falha(25) GetUrl" + std::string(base::kCrLf) + "Key:" + key + base::kCrLf + exchange);
  };
  // A secret the settings had to leave out: the run goes on, the administrator learns why.
  for (const std::string& note : settings_.notes) {
    GravaLogErro("Falha(15) LeConfiguracao" + std::string(base::kCrLf) + note);
  }
}

TdtmUpdate::~TdtmUpdate() = default;

std::string TdtmUpdate::GetPastaApp() const {
  if (program_folder_.empty()) return ProgramFolder();
  if (program_folder_.ends_with('\\') || program_folder_.ends_with('/')) return program_folder_;
  return program_folder_ + platform::kPathDelim;
}

bool TdtmUpdate::FailStep(const StepFailure& failure, const std::string& message) {
  remote::TPush::SendErro(services_, failure.report, message);
  GravaLogErro(failure.log + std::string(base::kCrLf) + message);
  if (failure.box != nullptr && iModo == 0) host_.ShowMessage(failure.box + message, MessageIcon::kError);
  return false;
}

void TdtmUpdate::SetRunMode(RunMode mode, ProgressBar* bar) {
  iModo = mode == RunMode::kHeadless ? 1 : 0;
  pgbProgresso = bar;
}

void TdtmUpdate::ProcessMessagesUnderWindow() {
  if (UnderWindow()) host_.ProcessMessages();
}

void TdtmUpdate::PauseResponding(std::chrono::milliseconds wait) {
  // The pauses between retries add up to seconds: the window answers throughout.
  const auto end = std::chrono::steady_clock::now() + wait;
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kPauseSlice));
    ProcessMessagesUnderWindow();
  }
}

}  // namespace engine

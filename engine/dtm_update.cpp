/*
 * Prepares a run's three work folders and gives its steps folder checks, failure reporting and
 * pauses. Each folder is prepared and held at construction, and a step can later ask whether the
 * name still leads to the folder held. A refusal at construction does not throw: it is stored, and
 * each later check returns it. Failures of steps go through one function that reports them, logs
 * them and, in windowed mode, may show them.
 */
#include "engine/dtm_update.h"

#include <algorithm>
#include <thread>

#include "base/text.h"
#include "engine/program_folder.h"
#include "engine/work_folders.h"
#include "engine/work_names.h"
#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/own_files.h"
#include "platform/paths.h"
#include "remote/push.h"

namespace engine {

TdtmUpdate::TdtmUpdate(EngineHost& host, config::Settings settings, std::string program_folder)
    : host_(host), settings_(std::move(settings)), program_folder_(std::move(program_folder)) {
  // Comes first because the work folders are made inside this one.
  platform::CreateFolders(GetPastaApp());
  sPastaNova = HoldWorkFolder(kNewFolderName);
  sPastaBackup = HoldWorkFolder(kBackupFolderName);
  sPastaTemp = HoldWorkFolder(kTempFolderName);
  // These callbacks capture this object, so they must not be called once it is gone.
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

// Returns the path even when the folder was refused; only work_folder_refusal_ tells the
// difference. Later lookups compare this path character for character, final delimiter included,
// so steps must pass it unchanged.
std::string TdtmUpdate::HoldWorkFolder(const char* name) {
  const std::string folder = GetPastaApp() + name + platform::kPathDelim;
  std::optional<std::string> refused = PrepareOwnFolder(folder);
  if (!refused) {
    std::string why;
    platform::HeldFolder held(folder, &why);
    if (held.Held()) {
      held_work_folders_.push_back(std::move(held));
      return folder;
    }
    refused = RefusalText(folder, why);
  }
  // Kept for the steps, which refuse to run without their folders; the first refusal is the one
  // that explains.
  if (!work_folder_refusal_) {
    work_folder_refusal_ = refused;
    GravaLogErro(kWorkFolderHeading + std::string(base::kCrLf) + base::EscapeControl(*refused));
  }
  return folder;
}

// Returns nothing when the folder may be used, otherwise the text of the refusal. One refusal at
// construction blocks every folder, even those that were held.
std::optional<std::string> TdtmUpdate::WorkFolderMoved(const std::string& folder, WhenMissing missing) {
  if (work_folder_refusal_) return work_folder_refusal_;
  const auto held = std::find_if(held_work_folders_.begin(), held_work_folders_.end(),
                                 [&folder](const platform::HeldFolder& h) { return h.Path() == folder; });
  // Stands as the reason when no held folder has this path, since StillAt is not asked then.
  std::string why = platform::kRefusedReplaced;
  if (held != held_work_folders_.end() && held->StillAt(&why)) return std::nullopt;
  // Nothing at the name (the folder was removed, or a field names another folder now): made and
  // held here as at the start, by a step that begins with it empty. A step that relies on what it
  // holds must not go on with an empty one, nor any with what else is there.
  if (missing == WhenMissing::kRefuse ||
      (held != held_work_folders_.end() && platform::KindOf(folder) != platform::PathKind::kMissing)) {
    return RefusalText(folder, why);
  }
  if (std::optional<std::string> refused = PrepareOwnFolder(folder)) return refused;
  platform::HeldFolder made(folder, &why);
  if (!made.Held()) return RefusalText(folder, why);
  // The new hold takes the old one's place: lookups stop at the first match and would otherwise
  // keep finding the stale one.
  if (held != held_work_folders_.end()) {
    *held = std::move(made);
  } else {
    held_work_folders_.push_back(std::move(made));
  }
  return std::nullopt;
}

void TdtmUpdate::ThrowIfWorkFolderMoved(const std::string& folder, WhenMissing missing) {
  if (const std::optional<std::string> moved = WorkFolderMoved(folder, missing)) throw std::runtime_error(*moved);
}

// Fills pin on success and leaves it empty on refusal, so the caller never receives a pin that did
// not take. A folder that is not held gets the same refusal.
std::optional<std::string> TdtmUpdate::PinWorkFolder(const std::string& folder,
                                                     std::unique_ptr<platform::HeldFolder::NamePin>& pin) const {
  for (const platform::HeldFolder& held : held_work_folders_) {
    if (held.Path() != folder) continue;
    pin = std::make_unique<platform::HeldFolder::NamePin>(held);
    if (pin->Pinned()) return std::nullopt;
    break;
  }
  pin.reset();
  return RefusalText(folder, platform::kRefusedReplaced);
}

std::string TdtmUpdate::ReachedAs(const std::string& folder) const {
  for (const platform::HeldFolder& held : held_work_folders_) {
    if (held.Path() == folder) return held.ReachedAs();
  }
  return folder;
}

std::string TdtmUpdate::GetPastaApp() const {
  if (program_folder_.empty()) return ProgramFolder();
  // Callers append names directly, so a missing delimiter is added: with a slash, "/opt/app"
  // becomes "/opt/app/".
  if (program_folder_.ends_with('\\') || program_folder_.ends_with('/')) return program_folder_;
  return program_folder_ + platform::kPathDelim;
}

std::string TdtmUpdate::NamedAsInFolder(std::string text) const {
  for (const platform::HeldFolder& held : held_work_folders_) {
    const std::string reached = held.ReachedAs();
    if (reached == held.Path()) continue;
    // The search resumes after the inserted path: a match at 5 replaced by 12 characters continues
    // at 17. Resuming at 5 would loop forever if the path contained the reached form.
    for (std::size_t at = 0; (at = text.find(reached, at)) != std::string::npos; at += held.Path().size()) {
      text.replace(at, reached.size(), held.Path());
    }
  }
  return text;
}

// Always returns false, so a step can report and return in one statement. Call it without csLock
// held, as GetVersaoBAIXADA does, because logging takes that lock.
bool TdtmUpdate::FailStep(const StepFailure& failure, const std::string& shown) {
  const std::string message = NamedAsInFolder(shown);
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
    // The last slice is cut to the time left. GetVersaoSITE, for one, can pause 100, 200, 300, 400
    // and 500 ms, 1.5 seconds in all.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kPauseSlice));
    ProcessMessagesUnderWindow();
  }
}

}  // namespace engine

#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "engine/engine_host.h"
#include "engine/file_catalogue.h"
#include "engine/launch_limits.h"
#include "engine/progress_bar.h"
#include "engine/update_steps.h"
#include "engine/work_names.h"
#include "net/http_sock.h"
#include "platform/file_hold.h"
#include "platform/held_folder.h"
#include "platform/process.h"
#include "remote/service_context.h"

namespace net {
class THTTPSend;
}

namespace engine {

class ReplacementJournal;
struct ReleaseSurvey;
struct RollbackOutcome;

// The downloaded version recorded after a failed download or extraction: any published number
// then differs from it, so the next full run fetches the package again.
inline constexpr std::int32_t kFailedVersion = 100;

// The update engine. Created before the window and alive until the program ends; creating it
// makes the three work folders under the program folder, checks each as the updater's own and
// holds it until the engine ends. Each step asks again, right where it reads or writes one, that
// its name still leads to the folder held (WorkFolderMoved): a name swapped later for a link or
// another folder is never followed. On Windows the held folders cannot be renamed at all.
class TdtmUpdate final : public UpdateSteps {
 public:
  // An empty program folder means the running program's own folder, the only one a real run uses;
  // tests name one so that an installation can be laid out anywhere.
  TdtmUpdate(EngineHost& host, config::Settings settings, std::string program_folder = {});
  ~TdtmUpdate() override;
  TdtmUpdate(const TdtmUpdate&) = delete;
  TdtmUpdate& operator=(const TdtmUpdate&) = delete;

  // The file catalogue filled by ListarArquivos.
  TFileCatalogue fdmArquivos;
  // The session whose transfer the progress monitor follows; not owned.
  net::THTTPSend* httpAtual = nullptr;
  std::string sPastaNova;
  std::string sPastaBackup;
  std::string sPastaTemp;
  bool bGetOK = false;
  std::int16_t iContGet = 0;
  // Serialises the run log, the local version file and the batch file.
  std::mutex csLock;
  std::uint8_t iModo = 0;
  ProgressBar* pgbProgresso = nullptr;

  std::string GetPastaApp() const override;
  // Why a work folder could not be made, checked or held when the engine was created: no step
  // may run then. Nothing when all three are held.
  const std::optional<std::string>& WorkFolderRefusal() const { return work_folder_refusal_; }
  // What WorkFolderMoved does with a work folder that is missing at its name (removed, or never
  // held because a field names another one now): a step that begins with it empty has it made,
  // checked and held there, as at the start; one that relies on what it holds refuses.
  enum class WhenMissing { kRefuse, kMake };
  // The refusal's text when `folder` (sPastaNova, sPastaTemp or sPastaBackup) may not be used now:
  // it could not be held at the start, or its name leads to something else than the folder held
  // since. Nothing when it may be used.
  std::optional<std::string> WorkFolderMoved(const std::string& folder, WhenMissing missing = WhenMissing::kRefuse);
  // WorkFolderMoved as a std::runtime_error, for the steps' checked parts.
  void ThrowIfWorkFolderMoved(const std::string& folder, WhenMissing missing = WhenMissing::kRefuse);
  // The path by which a child program started now reaches the work folder held, whatever becomes
  // of its name meanwhile (platform::HeldFolder::ReachedAs); the folder's path when not held.
  std::string ReachedAs(const std::string& folder) const;
  // Keeps `folder`'s name leading to the work folder held while the pin lives (see
  // platform::HeldFolder::NamePin); the refusal's text when it does not lead there now.
  std::optional<std::string> PinWorkFolder(const std::string& folder,
                                           std::unique_ptr<platform::HeldFolder::NamePin>& pin) const;
  // The text with each work folder named by its path in the program folder instead of the way a
  // child program reached it (ReachedAs): for what people read.
  std::string NamedAsInFolder(std::string text) const;
  // Writes a line to the program folder's run log (run_log.cpp).
  void GravaLogErro(const std::string& message) noexcept;
  // A remark for the host that is no failure (EngineHost::Note).
  void Note(const std::string& sTexto) { host_.Note(sTexto); }

  // Launching and ending programs (launch/process_control.cpp).
  bool RunAsAdminAndWaitForCompletion(platform::WindowHandle owner, const std::string& program,
                                      const std::string& parameters, const std::string& working_folder, int show_mode,
                                      bool wait) override;
  bool AppAberto(const std::string& name, bool terminate);
  // Whether a process of the snapshot bears this executable name, letter case aside as Windows
  // sees it: the test behind every TASKKILL of the file replacement, which ends nothing otherwise.
  static bool IsNameRunning(const std::vector<platform::ProcessEntry>& processos, const std::string& name);
  // AppAberto's terminate for one of the given names, over one snapshot: every process that bears
  // any of them is ended.
  void EndByName(const std::vector<platform::ProcessEntry>& processos, const std::vector<std::string>& names);
  // AppAberto's terminate for a full path: snapshots hold bare executable names on both systems,
  // so no process bears a name with a folder and no walk is made for one.
  void EndByPath(const std::string& sCaminho);
  // The running updater's names: its own file name and its twin's (the window program and its
  // console companion share a stem: VexaUpdate.exe beside VexaUpdate.com). Nothing ends processes
  // by these names, which other installations' updaters bear too.
  bool IsUpdaterName(const std::string& file_name) const;
  // Ends the processes of the snapshot that bear this name and whose executable lies in the
  // program folder (or below it); this process never.
  void EndInProgramFolder(const std::vector<platform::ProcessEntry>& processos, const std::string& name);

  void SetRunMode(RunMode mode, ProgressBar* bar) override;

  // The run's steps, each in its room: the reports earlier runs kept (queued_reports.cpp); the
  // download (download/package_download.cpp, a delta first: download/delta_download.cpp); the
  // extraction (extraction/package_extraction.cpp); the backup (apply/installation_backup.cpp); the
  // replacement (apply/apply_update.cpp, its transaction and the recovery of an interrupted one:
  // apply/apply_transaction.cpp); the post-update script and its error log
  // (launch/post_update_script.cpp); the service's state (launch/service_commands.cpp).
  void SendQueuedReports() override;
  bool DownloadVEXA() override;
  bool Extrair7Z() override;
  bool BackupVEXA() override;
  bool Atualizar() override;
  bool ExecutaScript() override;
  void WaitForServiceStop() override;
  bool CheckServiceRunning() override;
  void RecoverInterruptedUpdate() override;
  RollbackResult Rollbacks() const override { return rollbacks_; }
  bool ExisteErro();
  // Writes the batch file that installs sOrigem over the running updater sDestino later (apply/batch_file.cpp).
  void GeraBAT(const std::string& sOrigem, const std::string& sDestino);
  // Atualizar's parts (apply/apply_update.cpp): the package's files catalogued (false: there are none),
  // the running programs they replace ended in one pass, and one file put in its destination.
  bool ListReplacementFiles(const std::string& source_folder);
  void EndProgramsTheUpdateReplaces();
  void ReplaceOneFile(const std::string& source, const std::string& destination);

  // Catalogues the files below sPasta, or deletes them all with bApagar (files/file_listing.cpp).
  void ListarArquivos(const std::string& sPasta, const std::vector<std::string>& aExtencoes,
                      const std::vector<std::string>& aDirEscape, bool bApagar);

  // Deleting and replacing files other programs may hold (files/file_guard.cpp).
  void DeleteFileAux(const std::string& sArquivo);
  void CopyFileAux(const std::string& sOrigem, const std::string& sDestino);
  // CopyFileAux with the grace deleting a held file gets: a program just ended may still hold
  // its file for a moment, so a failed replacement is tried again after growing pauses (2.75 s in
  // all), for every file alike; a tolerated file is let go only after the last try.
  void ReplaceFileRetrying(const std::string& sOrigem, const std::string& sDestino);

  // HTTP sessions of the engine's own requests (download/http_session.cpp).
  void ConfiguraHTTP(net::THTTPSend& http, const std::string& sMimeType);
  bool DownloadOK(const net::THTTPSend& http) const;
  void StatusHTTP(net::TSock& sender, net::THookSocketReason reason, const std::string& value);
  // Lets the window's bar follow the session; only under the window.
  void AttachProgress(net::THTTPSend& http);
  // Follows one redirect: on a 3xx answer sUrl becomes its Location (also when empty) and, when
  // there is one, a GET goes there. Gives that request's outcome when it was sent.
  std::optional<bool> FollowRedirect(net::THTTPSend& http, std::string& sUrl, const std::string& sMimeType);

  // Published and downloaded version numbers (download/version.cpp).
  std::int32_t GetVersaoSITE();
  std::int32_t GetVersaoBAIXADA();
  void SetVersaoBAIXADA(std::int32_t iVersao);
  static std::string SoNumeros(const std::string& sTexto);

  const config::Settings& settings() const { return settings_; }
  // The most bytes a second the update's transfers (the package, a delta) may take of the link,
  // for THTTPSend::MaxReceiveBytesPerSecond; 0: no cap.
  std::int64_t TransferCap() const { return settings_.max_kib_per_second * 1024; }
  // The free space of the download folder's volume, which a transfer and a rebuild are weighed
  // against (RoomForPackage); nothing when it cannot be told.
  std::optional<std::uint64_t> DownloadFolderFreeSpace() const {
    return services_.free_space ? services_.free_space(sPastaNova) : std::nullopt;
  }
  // What the remote services are called with; tests shorten its waits and fix its clock.
  remote::ServiceContext& services() { return services_; }

 private:
  enum class LaunchEnd {
    kNotStarted,    // the program could not be started
    kStarted,       // started and not waited for
    kEnded,         // ended within its limit
    kEndedAtLimit,  // ended by us at the limit, with what it started
    kLeftRunning,   // still running at the limit, left so
  };
  // The launch behind RunAsAdminAndWaitForCompletion, telling how it went; a wait lasts at most
  // the limit, which is written to the run log when reached.
  LaunchEnd Launch(platform::WindowHandle owner, const std::string& program, const std::string& parameters,
                   const std::string& working_folder, int show_mode, bool wait, const LaunchLimit& limit);
  // CopyFileAux's copy, raising on every failure; the callers decide what they tolerate.
  void CopyOrThrow(const std::string& sOrigem, const std::string& sDestino);
  // The replacement's transaction (apply/apply_transaction.cpp). Keeps the installed version of every
  // file the package replaces or removes, records the files it adds, and seals the journal.
  // The release's empty folders are recorded as folders it makes.
  void KeepInstalledVersions(ReplacementJournal& journal, const std::string& source_folder,
                             const std::vector<std::string>& empty_folders);
  // Right before a file of the release is put in place: its source read through no link, the
  // earlier release's file or folder where the new one needs the other moved out of the way, the
  // destination's folders made and its way checked again. Raises std::runtime_error.
  void PrepareTheWay(const std::string& source, const std::string& destination);
  // A path below the temporary folder as the run log names it.
  std::string NamedAsListed(const std::string& path) const;
  // Atualizar's texts and lists (apply/apply_update.cpp): why the release's tree is refused, and the
  // folders the catalogue's files go to.
  std::string ReleaseRefusal(const ReleaseSurvey& survey) const;
  std::vector<std::string> DestinationFolders(const std::string& source_folder) const;
  // After a failed replacement: rolls back and writes what came of it to the run log.
  void UndoReplacement(ReplacementJournal& journal);
  // Puts a copy of source in destination's place: flushed and, within a transaction, with an
  // installed file a program holds moved aside. False with the system's error on failure.
  bool PlaceCopyOf(const std::string& source, const std::string& destination);
  // Records, before the post-update script starts, that the update is no longer rolled back by itself.
  void MarkScriptStart();
  void LogRollback(const std::string& step, const RollbackOutcome& r);

  // How a failed step is told: the operation its report names, the run log's heading, and the
  // error box's heading (none: the step shows no box).
  struct StepFailure {
    const char* report;
    const char* log;
    const char* box = nullptr;
  };
  // Tells a step's failure wherever it is told: the maker's error collector, the run log and, under
  // the window, an error box. Gives the step's result, false.
  bool FailStep(const StepFailure& failure, const std::string& message);

  // A delta from the installed version to the published one, rebuilt into a folder of its own
  // and checked file by file (download/delta_download.cpp): true when the release is ready there for the
  // extraction step to put in place. Any trouble leaves nothing behind and gives false, and the
  // package is downloaded as always.
  bool DownloadDelta(const std::string& sUrl, std::int32_t iVersaoSite);
  // DownloadVEXA's download of the package and the reuse of the kept one (download/package_download.cpp):
  // they hold the package for the extraction step.
  friend class PackageDownload;
  // Puts the release a delta rebuilt where the package's extraction would have put it
  // (extraction/prepared_release.cpp).
  void PlacePreparedRelease();

  // Extrair7Z's checked part: the tool's run, bounded and given the room it needs (extraction/package_extraction.cpp).
  void ExtractPackage(const std::string& sPacote);
  // Throws when the package held since its check is no longer the same file, unchanged.
  void PackageUnchanged(const std::string& sPacote) const;

  // Tells the host how far the step has come, when it follows progress (EngineHost).
  void TellProgress(ProgressKind kind, std::int64_t done, std::int64_t total) {
    // The transfers are the capped ones: the live line says so.
    if (host_.FollowsProgress()) {
      host_.Progress({kind, done, total, kind == ProgressKind::kDownload ? TransferCap() : 0});
    }
  }
  // True while the window drives the run: only then may the engine let it handle messages.
  bool UnderWindow() const { return iModo == 0 && pgbProgresso != nullptr; }
  void ProcessMessagesUnderWindow();
  // The real pause between retries, in slices of kPauseSlice with the window's messages handled
  // after each.
  void PauseResponding(std::chrono::milliseconds wait);
  static constexpr std::chrono::milliseconds kPauseSlice{100};

  // Makes (when missing), checks and holds one work folder; what the engine reaches it by. A
  // refusal is written to the run log and kept in work_folder_refusal_.
  std::string HoldWorkFolder(const char* name);

  EngineHost& host_;
  std::vector<platform::HeldFolder> held_work_folders_;
  std::optional<std::string> work_folder_refusal_;
  // The journal of the replacement in progress, while Atualizar runs one; not owned.
  ReplacementJournal* diario_ = nullptr;
  // The destination folders reached through a link when the replacement listed them (relative ->
  // where each led), for the replacement without a journal (apply/destination_ways.h).
  std::map<std::string, std::string> linked_destination_folders_;
  RollbackResult rollbacks_ = RollbackResult::kNone;
  // The downloaded package, held against change from its check to the end of its extraction.
  std::optional<platform::FileHold> package_hold_;
  // The release this run's delta rebuilt (its top folder), waiting for the extraction step.
  std::optional<std::string> prepared_release_;
  config::Settings settings_;
  std::string program_folder_;
  remote::ServiceContext services_{settings_};
};

}  // namespace engine

#include <exception>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/apply/destination_ways.h"
#include "engine/apply/obsolete_executables.h"
#include "engine/apply/release_survey.h"
#include "engine/apply/replacement_journal.h"
#include "engine/dtm_update.h"
#include "engine/files/path_replace.h"
#include "engine/files/stale_temporaries.h"
#include "engine/installed_version.h"
#include "engine/work_names.h"
#include "platform/files.h"
#include "platform/interruptions.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text_case.h"
#include "remote/push.h"

namespace engine {
namespace {

constexpr const char* kServiceExecutable = "VEXAUPDATESVC.EXE";

// Lends the journal to the file copies while the second pass runs.
class LentJournal {
 public:
  LentJournal(ReplacementJournal*& slot, ReplacementJournal* journal) : slot_(slot) { slot_ = journal; }
  ~LentJournal() { slot_ = nullptr; }
  LentJournal(const LentJournal&) = delete;
  LentJournal& operator=(const LentJournal&) = delete;

 private:
  ReplacementJournal*& slot_;
};

}  // namespace

bool TdtmUpdate::ListReplacementFiles(const std::string& source_folder) {
  ListarArquivos(source_folder, {"*.*"}, {""}, false);
  if (fdmArquivos.IsEmpty()) return false;
  // The folders this package writes in are known now: what a killed run left half-written there
  // goes before this run writes beside it (the start-up sweep saw only the last package's).
  RemoveStaleTemporaries(GetPastaApp());
  if (UnderWindow()) {
    pgbProgresso->SetStyle(pbstNormal);
    pgbProgresso->SetMax(static_cast<int>(fdmArquivos.RecordCount()));
    host_.ProcessMessages();
  }
  return true;
}

void TdtmUpdate::EndProgramsTheUpdateReplaces() {
  const std::string own_name_upper = platform::UpperCase(base::FileNamePart(services_.program_path));
  // The first pass over one snapshot: every running program the package replaces is ended; of
  // the updater's names only those running from this program folder.
  std::vector<std::string> names;
  std::vector<std::string> updater_names;
  for (const CatalogueRecord& rec : fdmArquivos.Records()) {
    const std::string name = base::FileNamePart(rec.ORIGEM);
    if (IsUpdaterName(name)) {
      updater_names.push_back(name);
    } else if (platform::UpperCase(name) != own_name_upper) {
      names.push_back(name);
    }
  }
  const std::vector<platform::ProcessEntry> processes = platform::ProcessSnapshot();
  EndByName(processes, names);
  for (const std::string& name : updater_names) EndInProgramFolder(processes, name);
}

void TdtmUpdate::ReplaceOneFile(const std::string& source, const std::string& destination) {
  const std::string name = base::FileNamePart(destination);
  if (platform::UpperCase(destination) == platform::UpperCase(services_.program_path)) {
    // The running updater cannot replace its own file; the batch file does it later.
    GeraBAT(source, destination);
    return;
  }
  const bool service = platform::UpperCase(name) == kServiceExecutable;
  // A file that shares the updater's name (a helper in a sub-folder), or its twin's (the console
  // companion's, the window program's), is installed like any other, but ending processes of that
  // name would end this updater in the middle, or another installation's: only those running from
  // this program folder are ended.
  const bool updater = IsUpdaterName(name);
  const bool ends_by_name =
      platform::UpperCase(name) != platform::UpperCase(base::FileNamePart(services_.program_path)) && !updater;
  if (updater) EndInProgramFolder(platform::ProcessSnapshot(), name);
  if (service) RunAsAdminAndWaitForCompletion(platform::WindowHandle{}, "NET", "STOP svcVexaUpdate", "", 0, true);
  // One snapshot per file, after the service was asked to stop: a TASKKILL for a name that no
  // running process bears ends nothing, and launching it costs more than the copy.
  if ((service || ends_by_name) && IsNameRunning(platform::ProcessSnapshot(), name)) {
    if (service) {
      RunAsAdminAndWaitForCompletion(platform::WindowHandle{}, "TASKKILL", "/F /IM " + name + " /T", "", 0, true);
    }
    if (ends_by_name) {
      RunAsAdminAndWaitForCompletion(platform::WindowHandle{}, "TASKKILL", "/F /IM " + name + " /T", "", 0, true);
      AppAberto(name, true);
    }
  }
  PrepareTheWay(source, destination);
  // No deletion first: the new version is written beside the installed one and moved into place,
  // so a replacement that fails leaves the installed file whole instead of missing.
  ReplaceFileRetrying(source, destination);
}

bool TdtmUpdate::Atualizar() {
  // Ctrl+C, a closed console or SIGTERM waits until the replacement, or its rollback, has ended: the
  // installation is then whole, the old or the new one, and the program ends as asked.
  const platform::InterruptionsDeferred deferred;
  bool result = false;
  std::optional<ReplacementJournal> journal;
  bool refused_before_touching = false;
  try {
    // The backup may have lasted long since the extraction: the folder is asked for again, and
    // before each file, as the release is read by its name.
    if (const std::optional<std::string> moved = WorkFolderMoved(sPastaTemp)) {
      refused_before_touching = true;
      throw std::runtime_error(*moved);
    }
    const std::string source_folder = sPastaTemp + kPackageTopFolder + platform::kPathDelim;
    if (!ListReplacementFiles(source_folder)) return false;
    // A link in the release's tree was swapped in since the extraction made it: what it leads to
    // is not the release, and a file of the release left out would be an update half made.
    const ReleaseSurvey survey = SurveyRelease(source_folder);
    if (!survey.refused.empty()) {
      refused_before_touching = true;
      throw std::runtime_error(ReleaseRefusal(survey));
    }
    EndProgramsTheUpdateReplaces();

    const std::string program_folder = GetPastaApp();
    linked_destination_folders_ = LinkedFoldersOf(program_folder, DestinationFolders(source_folder));
    if (settings_.transaction) {
      journal.emplace(program_folder);
      KeepInstalledVersions(*journal, source_folder, survey.empty_folders);
    }
    const LentJournal lent(diario_, journal ? &*journal : nullptr);
    int count = 0;
    for (const CatalogueRecord& rec : fdmArquivos.Records()) {
      ++count;
      ThrowIfWorkFolderMoved(sPastaTemp);
      ReplaceOneFile(rec.ORIGEM, ReplaceFirstNoCase(rec.ORIGEM, source_folder, program_folder));
      if (UnderWindow()) {
        pgbProgresso->SetPosition(count);
        host_.ProcessMessages();
      }
      TellProgress(ProgressKind::kReplacement, count, static_cast<std::int64_t>(fdmArquivos.RecordCount()));
    }
    for (const std::string& folder : survey.empty_folders) {
      PrepareTheWay(folder, ReplaceFirstNoCase(folder, source_folder, program_folder));
    }

    for (const char* obsolete : kObsoleteExecutables) platform::RemoveFile(program_folder + obsolete);
    if (journal) journal->MarkReplaced();
    // What a delta is asked from next: the version whose files are now all in place. Not recorded
    // through a folder name that leads elsewhere now: the next run then takes the whole package.
    if (!WorkFolderMoved(sPastaNova)) RecordInstalledVersion(sPastaNova, GetVersaoBAIXADA());
    result = true;
  } catch (const std::exception& e) {
    result = FailStep({"Atualizar02", "Falha(09) Atualizar03"}, e.what());
    // The installation goes back to what it was before this step, whatever the step had done.
    if (journal) {
      UndoReplacement(*journal);
    } else if (refused_before_touching && settings_.transaction) {
      // Refused before any installed file was touched (and before a new journal replaced the last
      // update's): the installation is as it was.
      if (rollbacks_ != RollbackResult::kIncomplete) rollbacks_ = RollbackResult::kDone;
      LogRollback("Falha(18) Atualizar04", RollbackOutcome{});
    }
  }
  return result;
}

std::string TdtmUpdate::ReleaseRefusal(const ReleaseSurvey& survey) const {
  std::string text = "The extracted update holds what is not its own; no installed file was replaced:";
  for (const std::string& refused : survey.refused) text += base::kCrLf + refused;
  return text;
}

std::vector<std::string> TdtmUpdate::DestinationFolders(const std::string& source_folder) const {
  std::set<std::string> folders;
  for (const CatalogueRecord& rec : fdmArquivos.Records()) {
    folders.insert(base::FolderPart(ReplaceFirstNoCase(rec.ORIGEM, source_folder, GetPastaApp())));
  }
  return {folders.begin(), folders.end()};
}

}  // namespace engine

// The file replacement as a transaction: what Atualizar keeps before it touches the installation,
// how it puts a file in place, and how a failed or interrupted replacement is undone.
#include <string>

#include "base/text.h"
#include "engine/apply/obsolete_executables.h"
#include "engine/apply/replacement_journal.h"
#include "engine/apply/rollback_text.h"
#include "engine/dtm_update.h"
#include "engine/files/path_replace.h"
#include "engine/installed_version.h"
#include "engine/program_folder.h"
#include "platform/file_placement.h"
#include "platform/files.h"
#include "platform/own_files.h"
#include "platform/text_case.h"

namespace engine {

void TdtmUpdate::KeepInstalledVersions(ReplacementJournal& journal, const std::string& source_folder,
                                       const std::vector<std::string>& empty_folders) {
  const std::string program_folder = GetPastaApp();
  const std::string own_path_upper = platform::UpperCase(services_.program_path);
  journal.SetAfterEachStep([this] { ProcessMessagesUnderWindow(); });
  // This run's recovery could not undo the interrupted update whole: its kept versions are the only
  // copies of what the files it left were, and a new journal would discard them.
  if (rollbacks_ == RollbackResult::kIncomplete) {
    throw std::runtime_error("The update journal \"" + journal.Folder() +
                             "\" holds an update that could not be undone whole: its kept versions stay for an "
                             "administrator (VexaUpdate --rollback), no update replaces them");
  }
  journal.Begin();
  for (const CatalogueRecord& rec : fdmArquivos.Records()) {
    const std::string destination = ReplaceFirstNoCase(rec.ORIGEM, source_folder, program_folder);
    if (platform::UpperCase(destination) == own_path_upper) {
      // The running updater is left to the batch file, which is what this update adds.
      journal.RecordAdded(ChangeFileExt(destination, ".bat"));
      continue;
    }
    // The earlier release's file where this one has a folder, and its folder where this one has a
    // file, are kept too: a rollback gives the earlier shape back.
    journal.KeepFilesInTheWay(destination);
    if (platform::KindOf(destination) == platform::PathKind::kFolder) {
      journal.KeepFolder(destination);
      journal.RecordAdded(destination, rec.ORIGEM);
    } else if (platform::FileExists(destination)) {
      journal.Keep(destination, rec.ORIGEM);
    } else {
      journal.RecordAdded(destination, rec.ORIGEM);
    }
    ProcessMessagesUnderWindow();
  }
  for (const std::string& folder : empty_folders) {
    journal.RecordFolder(ReplaceFirstNoCase(folder, source_folder, program_folder));
  }
  for (const char* obsolete : kObsoleteExecutables) {
    if (platform::RegularFileExists(program_folder + obsolete)) journal.KeepRemoved(program_folder + obsolete);
  }
  journal.Seal();
}

bool TdtmUpdate::PlaceCopyOf(const std::string& source, const std::string& destination) {
  const auto after_each_step = [this] { ProcessMessagesUnderWindow(); };
  if (diario_ == nullptr) return platform::CopyFileReplacing(source, destination, after_each_step);
  return platform::PlaceCopy(source, destination, diario_->AsideName(), after_each_step) !=
         platform::Placement::kFailed;
}

void TdtmUpdate::UndoReplacement(ReplacementJournal& journal) {
  try {
    const RollbackOutcome r = journal.RollBack();
    rollbacks_ =
        r.Complete() && rollbacks_ != RollbackResult::kIncomplete ? RollbackResult::kDone : RollbackResult::kIncomplete;
    LogRollback("Falha(18) Atualizar04", r);
  } catch (const std::exception& e) {
    // A journal refused as it was found: what it keeps stays where it is.
    rollbacks_ = RollbackResult::kIncomplete;
    GravaLogErro("Falha(18) Atualizar04" + std::string(base::kCrLf) + e.what());
  }
}

void TdtmUpdate::RecoverInterruptedUpdate() {
  try {
    ReplacementJournal journal(GetPastaApp());
    journal.SetAfterEachStep([this] { ProcessMessagesUnderWindow(); });
    const JournalState state = journal.State();
    // A damaged journal is rolled back too, which does nothing but say so: the run ends with 5.
    if (state == JournalState::kReplacing || state == JournalState::kReplaced || state == JournalState::kDamaged) {
      const RollbackOutcome r = journal.RollBack();
      if (!r.Complete()) rollbacks_ = RollbackResult::kIncomplete;
      // The files are (or partly are) the earlier version's again: no delta is asked from the newer one.
      ForgetInstalledVersion(sPastaNova);
      // Under a damaged journal nothing was undone: the text says so, and nothing else is claimed.
      LogRollback(state == JournalState::kDamaged
                      ? std::string("Falha(19) RecuperaAtualizacao")
                      : "Falha(19) RecuperaAtualizacao" + std::string(base::kCrLf) + kInterruptedUpdateUndone,
                  r);
    }
    journal.RemoveSetAside();
  } catch (const std::exception& e) {
    // A journal that cannot be trusted as found is left as it is, and the run says so.
    rollbacks_ = RollbackResult::kIncomplete;
    GravaLogErro("Falha(19) RecuperaAtualizacao" + std::string(base::kCrLf) + e.what());
  }
}

void TdtmUpdate::MarkScriptStart() {
  ReplacementJournal journal(GetPastaApp());
  try {
    if (journal.State() != JournalState::kReplaced) return;
    journal.MarkScriptStarted();
  } catch (const std::exception& e) {
    // The script runs all the same; a run cut short during it would then be rolled back.
    GravaLogErro("Falha(20) ExecutaScript" + std::string(base::kCrLf) + e.what());
  }
}

void TdtmUpdate::LogRollback(const std::string& step, const RollbackOutcome& r) {
  GravaLogErro(step + std::string(base::kCrLf) + RollbackText(r));
}

}  // namespace engine

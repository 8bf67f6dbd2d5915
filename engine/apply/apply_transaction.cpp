// The file replacement as a transaction: what Atualizar keeps before it touches the installation,
// how it puts a file in place, and how a failed or interrupted replacement is undone.
#include <string>

#include "base/text.h"
#include "engine/apply/obsolete_executables.h"
#include "engine/apply/replacement_journal.h"
#include "engine/apply/rollback_text.h"
#include "engine/dtm_update.h"
#include "engine/files/path_replace.h"
#include "engine/program_folder.h"
#include "platform/file_placement.h"
#include "platform/files.h"
#include "platform/text_case.h"

namespace engine {

void TdtmUpdate::KeepInstalledVersions(ReplacementJournal& journal, const std::string& sPastaOrigem) {
  const std::string sPastaApp = GetPastaApp();
  const std::string sProprioUpper = platform::UpperCase(services_.program_path);
  journal.Begin();
  for (const CatalogueRecord& rec : fdmArquivos.Records()) {
    const std::string sDestino = ReplaceFirstNoCase(rec.ORIGEM, sPastaOrigem, sPastaApp);
    if (platform::UpperCase(sDestino) == sProprioUpper) {
      // The running updater is left to the batch file, which is what this update adds.
      journal.RecordAdded(ChangeFileExt(sDestino, ".bat"));
    } else if (platform::FileExists(sDestino)) {
      journal.Keep(sDestino);
    } else {
      journal.RecordAdded(sDestino);
    }
    ProcessMessagesUnderWindow();
  }
  for (const char* sObsoleto : kObsoleteExecutables) {
    if (platform::RegularFileExists(sPastaApp + sObsoleto)) journal.Keep(sPastaApp + sObsoleto);
  }
  journal.Seal();
}

bool TdtmUpdate::PlaceCopyOf(const std::string& sOrigem, const std::string& sDestino) {
  const auto apos_cada_passo = [this] { ProcessMessagesUnderWindow(); };
  if (diario_ == nullptr) return platform::CopyFileReplacing(sOrigem, sDestino, apos_cada_passo);
  return platform::PlaceCopy(sOrigem, sDestino, diario_->AsideName(), apos_cada_passo) != platform::Placement::kFailed;
}

void TdtmUpdate::UndoReplacement(ReplacementJournal& journal) {
  const RollbackOutcome r = journal.RollBack();
  rollbacks_ =
      r.Complete() && rollbacks_ != RollbackResult::kIncomplete ? RollbackResult::kDone : RollbackResult::kIncomplete;
  LogRollback("Falha(18) Atualizar04", r);
}

void TdtmUpdate::RecoverInterruptedUpdate() {
  ReplacementJournal journal(GetPastaApp());
  journal.KeepResponsive([this] { ProcessMessagesUnderWindow(); });
  const JournalState state = journal.State();
  if (state == JournalState::kReplacing || state == JournalState::kReplaced) {
    const RollbackOutcome r = journal.RollBack();
    if (!r.Complete()) rollbacks_ = RollbackResult::kIncomplete;
    LogRollback("Falha(19) RecuperaAtualizacao" + std::string(base::kCrLf) + kInterruptedUpdateUndone, r);
  }
  journal.RemoveSetAside();
}

void TdtmUpdate::MarkScriptStart() {
  ReplacementJournal journal(GetPastaApp());
  if (journal.State() != JournalState::kReplaced) return;
  try {
    journal.MarkScriptStarted();
  } catch (const std::exception& e) {
    // The script runs all the same; a run cut short during it would then be rolled back.
    GravaLogErro("Falha(20) ExecutaScript" + std::string(base::kCrLf) + e.what());
  }
}

void TdtmUpdate::LogRollback(const std::string& sPasso, const RollbackOutcome& r) {
  GravaLogErro(sPasso + std::string(base::kCrLf) + RollbackText(r));
}

}  // namespace engine

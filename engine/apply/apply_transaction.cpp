// The file replacement as a transaction: what Atualizar keeps before it touches the installation,
// how it puts a file in place, and how a failed or interrupted replacement is undone.
#include <string>

#include "engine/dtm_update.h"
#include "engine/apply/obsolete_executables.h"
#include "engine/files/path_replace.h"
#include "engine/program_folder.h"
#include "engine/apply/replacement_journal.h"
#include "engine/apply/rollback_text.h"
#include "platform/file_placement.h"
#include "platform/files.h"
#include "platform/text_case.h"
#include "base/text.h"

namespace engine {

void TdtmUpdate::GuardaVersoes(ReplacementJournal& diario, const std::string& sPastaOrigem) {
  const std::string sPastaApp = GetPastaApp();
  const std::string sProprioUpper = platform::UpperCase(services_.program_path);
  diario.Inicia();
  for (const TArquivoRec& rec : fdmArquivos.Records()) {
    const std::string sDestino = TrocaPrimeiraSemCaixa(rec.ORIGEM, sPastaOrigem, sPastaApp);
    if (platform::UpperCase(sDestino) == sProprioUpper) {
      // The running updater is left to the batch file, which is what this update adds.
      diario.Novo(ChangeFileExt(sDestino, ".bat"));
    } else if (platform::FileExists(sDestino)) {
      diario.Guarda(sDestino);
    } else {
      diario.Novo(sDestino);
    }
    ProcessMessagesUnderWindow();
  }
  for (const char* sObsoleto : kExecutaveisObsoletos) {
    if (platform::RegularFileExists(sPastaApp + sObsoleto)) diario.Guarda(sPastaApp + sObsoleto);
  }
  diario.Sela();
}

bool TdtmUpdate::ColocaCopia(const std::string& sOrigem, const std::string& sDestino) {
  const auto apos_cada_passo = [this] { ProcessMessagesUnderWindow(); };
  if (diario_ == nullptr) return platform::CopyFileReplacing(sOrigem, sDestino, apos_cada_passo);
  return platform::PlaceCopy(sOrigem, sDestino, diario_->NomeDeslocado(), apos_cada_passo) !=
         platform::Placement::kFailed;
}

void TdtmUpdate::DesfazSubstituicao(ReplacementJournal& diario) {
  const Reposicao r = diario.Reverte();
  rollbacks_ = r.Completa() && rollbacks_ != RollbackResult::kIncomplete ? RollbackResult::kDone
                                                                         : RollbackResult::kIncomplete;
  EscreveReposicao("Falha(18) Atualizar04", r);
}

void TdtmUpdate::RecoverInterruptedUpdate() {
  ReplacementJournal diario(GetPastaApp());
  const EstadoDiario estado = diario.Estado();
  if (estado == EstadoDiario::kSubstituindo || estado == EstadoDiario::kSubstituido) {
    const Reposicao r = diario.Reverte();
    if (!r.Completa()) rollbacks_ = RollbackResult::kIncomplete;
    EscreveReposicao("Falha(19) RecuperaAtualizacao" + std::string(base::kCrLf) + kAtualizacaoInterrompida, r);
  }
  diario.LimpaDeslocados();
}

void TdtmUpdate::MarcaInicioScript() {
  ReplacementJournal diario(GetPastaApp());
  if (diario.Estado() != EstadoDiario::kSubstituido) return;
  try {
    diario.MarcaScript();
  } catch (const std::exception& e) {
    // The script runs all the same; a run cut short during it would then be rolled back.
    GravaLogErro("Falha(20) ExecutaScript" + std::string(base::kCrLf) + e.what());
  }
}

void TdtmUpdate::EscreveReposicao(const std::string& sPasso, const Reposicao& r) {
  GravaLogErro(sPasso + std::string(base::kCrLf) + TextoReposicao(r));
}

}  // namespace engine

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/apply/obsolete_executables.h"
#include "engine/apply/replacement_journal.h"
#include "engine/installed_version.h"
#include "engine/dtm_update.h"
#include "engine/files/path_replace.h"
#include "engine/files/stale_temporaries.h"
#include "engine/work_names.h"
#include "platform/files.h"
#include "platform/interruptions.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text_case.h"
#include "remote/push.h"

namespace engine {
namespace {

constexpr const char* kExecutavelServico = "VEXAUPDATESVC.EXE";

// Lends the journal to the file copies while the second pass runs.
class DiarioEmprestado {
 public:
  DiarioEmprestado(ReplacementJournal*& slot, ReplacementJournal* journal) : slot_(slot) { slot_ = journal; }
  ~DiarioEmprestado() { slot_ = nullptr; }
  DiarioEmprestado(const DiarioEmprestado&) = delete;
  DiarioEmprestado& operator=(const DiarioEmprestado&) = delete;

 private:
  ReplacementJournal*& slot_;
};

}  // namespace

bool TdtmUpdate::Atualizar() {
  // Ctrl+C, a closed console or SIGTERM waits until the replacement, or its rollback, has ended: the
  // installation is then whole, the old or the new one, and the program ends as asked.
  const platform::InterruptionsDeferred adiadas;
  bool bResultado = false;
  std::optional<ReplacementJournal> journal;
  try {
    platform::CreateFolders(sPastaTemp);
    const std::string sPastaOrigem = sPastaTemp + kPackageTopFolder + platform::kPathDelim;
    ListarArquivos(sPastaOrigem, {"*.*"}, {""}, false);
    if (fdmArquivos.IsEmpty()) return false;
    // The folders this package writes in are known now: what a killed run left half-written there
    // goes before this run writes beside it (the start-up sweep saw only the last package's).
    RemoveStaleTemporaries(GetPastaApp());
    if (UnderWindow()) {
      pgbProgresso->SetStyle(pbstNormal);
      pgbProgresso->SetMax(static_cast<int>(fdmArquivos.RecordCount()));
      host_.ProcessMessages();
    }

    const std::string sProprioUpper = platform::UpperCase(services_.program_path);
    const std::string sProprioNomeUpper = platform::UpperCase(base::FileNamePart(services_.program_path));
    // The first pass over one snapshot: every running program the package replaces is ended; of
    // the updater's names only those running from this program folder.
    std::vector<std::string> aNomes;
    std::vector<std::string> aNomesAtualizador;
    for (const CatalogueRecord& rec : fdmArquivos.Records()) {
      const std::string sNome = base::FileNamePart(rec.ORIGEM);
      if (IsUpdaterName(sNome)) {
        aNomesAtualizador.push_back(sNome);
      } else if (platform::UpperCase(sNome) != sProprioNomeUpper) {
        aNomes.push_back(sNome);
      }
    }
    {
      const std::vector<platform::ProcessEntry> processos = platform::ProcessSnapshot();
      EndByName(processos, aNomes);
      for (const std::string& sNome : aNomesAtualizador) EndInProgramFolder(processos, sNome);
    }

    const std::string sPastaApp = GetPastaApp();
    if (settings_.transaction) {
      journal.emplace(sPastaApp);
      journal->SetAfterEachStep([this] { ProcessMessagesUnderWindow(); });
      KeepInstalledVersions(*journal, sPastaOrigem);
    }
    const DiarioEmprestado emprestado(diario_, journal ? &*journal : nullptr);
    int iConta = 0;
    for (const CatalogueRecord& rec : fdmArquivos.Records()) {
      ++iConta;
      const std::string sDestino = ReplaceFirstNoCase(rec.ORIGEM, sPastaOrigem, sPastaApp);
      const std::string sNome = base::FileNamePart(sDestino);
      if (platform::UpperCase(sDestino) == sProprioUpper) {
        // The running updater cannot replace its own file; the batch file does it later.
        GeraBAT(rec.ORIGEM, sDestino);
      } else {
        const bool bServico = platform::UpperCase(sNome) == kExecutavelServico;
        // A file that shares the updater's name (a helper in a sub-folder), or its twin's (the
        // console companion's, the window program's), is installed like any other, but ending
        // processes of that name would end this updater in the middle, or another installation's:
        // only those running from this program folder are ended.
        const bool bAtualizador = IsUpdaterName(sNome);
        const bool bEncerra = platform::UpperCase(sNome) != sProprioNomeUpper && !bAtualizador;
        if (bAtualizador) EndInProgramFolder(platform::ProcessSnapshot(), sNome);
        if (bServico)
          RunAsAdminAndWaitForCompletion(platform::WindowHandle{}, "NET", "STOP svcVexaUpdate", "", 0, true);
        // One snapshot per file, after the service was asked to stop: a TASKKILL for a name that
        // no running process bears ends nothing, and launching it costs more than the copy.
        if ((bServico || bEncerra) && IsNameRunning(platform::ProcessSnapshot(), sNome)) {
          if (bServico) {
            RunAsAdminAndWaitForCompletion(platform::WindowHandle{}, "TASKKILL", "/F /IM " + sNome + " /T", "", 0,
                                           true);
          }
          if (bEncerra) {
            RunAsAdminAndWaitForCompletion(platform::WindowHandle{}, "TASKKILL", "/F /IM " + sNome + " /T", "", 0,
                                           true);
            AppAberto(sNome, true);
          }
        }
        platform::CreateFolders(base::FolderPart(sDestino));
        // No deletion first: the new version is written beside the installed one and moved into
        // place, so a replacement that fails leaves the installed file whole instead of missing.
        ReplaceFileRetrying(rec.ORIGEM, sDestino);
      }
      if (UnderWindow()) {
        pgbProgresso->SetPosition(iConta);
        host_.ProcessMessages();
      }
      TellProgress(ProgressKind::kReplacement, iConta, static_cast<std::int64_t>(fdmArquivos.RecordCount()));
    }

    for (const char* sObsoleto : kObsoleteExecutables) platform::RemoveFile(sPastaApp + sObsoleto);
    if (journal) journal->MarkReplaced();
    // What a delta is asked from next: the version whose files are now all in place.
    RecordInstalledVersion(sPastaNova, GetVersaoBAIXADA());
    bResultado = true;
  } catch (const std::exception& e) {
    bResultado = FailStep({"Atualizar02", "Falha(09) Atualizar03"}, e.what());
    // The installation goes back to what it was before this step, whatever the step had done.
    if (journal) UndoReplacement(*journal);
  }
  return bResultado;
}

}  // namespace engine

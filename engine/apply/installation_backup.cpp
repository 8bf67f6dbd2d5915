#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "engine/apply/backup_filters.h"
#include "engine/dtm_update.h"
#include "engine/files/path_replace.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/own_files.h"

namespace engine {

const std::vector<std::string> kBackupExtensions = {".EXE", ".DLL", ".INI", ".VEX", ".CFG", ".GDB", ".FDB",
                                                    ".PFX", ".XSD", ".DB",  ".BMP", ".DB3", ".LIB", ".PAK",
                                                    ".DB3", ".ABR", ".BIN", ".DAT", ".JSON"};

const std::vector<std::string> kFoldersLeftOutOfBackup = {
    "COPIAAUTO",      "UPD",   "_UPDBKP", "_UPDNEW", "_UPDTMP",      "NFE", "NFSE",      "PDF", "EMAIL",
    "TRANSFERENCIAS", "COPIA", "CAPICOM", "_BKPTMP", "SALVA_CENTER", "BPE", "CONTRATOS", "CTE", "ESOCIAL",
    "LOCALES",        "MDFE",  "SCHEMAS", "SUPORTE"};

bool TdtmUpdate::BackupVEXA() {
  if (const std::optional<std::string> moved = WorkFolderMoved(sPastaBackup, WhenMissing::kMake)) {
    GravaLogErro("Falha(10) BackupVEXA" + std::string(base::kCrLf) + base::EscapeControl(*moved));
    return false;
  }
  const std::string sPastaApp = GetPastaApp();
  ListarArquivos(sPastaApp, kBackupExtensions, kFoldersLeftOutOfBackup, false);
  if (UnderWindow()) pgbProgresso->SetMax(static_cast<int>(fdmArquivos.RecordCount()));

  int iConta = 0;
  int iFalhas = 0;
  std::string sDeFora;
  // The catalogue comes folder by folder: a folder is made (and asked for) once, not once a file.
  std::string sPastaFeita;
  for (const CatalogueRecord& rec : fdmArquivos.Records()) {
    ++iConta;
    const std::string sDestino = ReplaceFirstNoCase(rec.ORIGEM, sPastaApp, sPastaBackup);
    if (std::string sPasta = base::FolderPart(sDestino); sPasta != sPastaFeita) {
      platform::CreateFolders(sPasta);
      sPastaFeita = std::move(sPasta);
    }
    // The copy goes to a name beside the earlier one and only then takes its place, so a file that
    // cannot be read now (a database held by the product) keeps its last good backup.
    // A copy of the settings or a database may take long: the backup's folder is asked for again
    // before each, and nothing more is written once its name leads elsewhere.
    if (const std::optional<std::string> moved = WorkFolderMoved(sPastaBackup)) {
      GravaLogErro("Falha(10) BackupVEXA" + std::string(base::kCrLf) + base::EscapeControl(*moved));
      return false;
    }
    // The program folder is others' to write: a file or folder listed a moment ago may be a link
    // now, and what it leads to is not the installation's to copy.
    if (!platform::NoLinkBelow(sPastaApp, rec.ORIGEM)) {
      sDeFora += std::string(iFalhas++ == 0 ? "" : "; ") + "\"" + rec.ORIGEM + "\": " + platform::kRefusedLink;
    } else if (!platform::NoLinkBelow(sPastaBackup, sDestino)) {
      sDeFora += std::string(iFalhas++ == 0 ? "" : "; ") + "\"" + rec.ORIGEM + "\": its copy \"" + sDestino + "\" " +
                 platform::kRefusedLink;
    } else if (!platform::CopyFileReplacing(
                   rec.ORIGEM, sDestino, [this] { ProcessMessagesUnderWindow(); }, platform::SourceLinks::kRefuse)) {
      const platform::OsError erro = platform::LastOsError();
      sDeFora += std::string(iFalhas++ == 0 ? "" : "; ") + "\"" + rec.ORIGEM + "\": (" + std::to_string(erro.code) +
                 ") " + erro.message;
    }
    if (UnderWindow()) {
      pgbProgresso->SetPosition(iConta);
      host_.ProcessMessages();
    }
    TellProgress(ProgressKind::kBackup, iConta, static_cast<std::int64_t>(fdmArquivos.RecordCount()));
  }
  // The backup goes on past a file it cannot copy (a database its server holds), but the run must
  // be able to tell that the backup is not whole, and the administrator which files and why: one
  // entry names them all.
  if (iFalhas > 0) {
    GravaLogErro("Falha(10) BackupVEXA" + std::string(base::kCrLf) + std::to_string(iFalhas) +
                 " file(s) left out of the backup: " + base::EscapeControl(sDeFora));
    return false;
  }
  return true;
}

}  // namespace engine

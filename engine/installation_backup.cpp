#include <string>
#include <vector>

#include "engine/dtm_update.h"
#include "platform/files.h"
#include "platform/text_case.h"
#include "remote/text.h"

namespace engine {
namespace {

const std::vector<std::string> kExtensoesBackup = {
    ".EXE", ".DLL", ".INI", ".VEX", ".CFG", ".GDB", ".FDB", ".PFX", ".XSD", ".DB",
    ".BMP", ".DB3", ".LIB", ".PAK", ".DB3", ".ABR", ".BIN", ".DAT", ".JSON"};

const std::vector<std::string> kPastasForaDoBackup = {
    "COPIAAUTO", "UPD",     "_UPDBKP", "_UPDNEW",      "_UPDTMP", "NFE",       "NFSE",     "PDF",
    "EMAIL",     "TRANSFERENCIAS", "COPIA", "CAPICOM", "_BKPTMP", "SALVA_CENTER", "BPE", "CONTRATOS",
    "CTE",       "ESOCIAL", "LOCALES", "MDFE",         "SCHEMAS", "SUPORTE"};

// The first occurrence of sDe in sTexto, found without regard to case, replaced by sPara.
std::string TrocaPrimeiraSemCaixa(const std::string& sTexto, const std::string& sDe, const std::string& sPara) {
  const std::string sTextoUpper = platform::UpperCase(sTexto);
  const std::string sDeUpper = platform::UpperCase(sDe);
  // Upper-casing may change a text's length in bytes; then only an exact match can be placed.
  const bool bMesmoTamanho = sTextoUpper.size() == sTexto.size() && sDeUpper.size() == sDe.size();
  const std::size_t pos = bMesmoTamanho ? sTextoUpper.find(sDeUpper) : sTexto.find(sDe);
  if (sDe.empty() || pos == std::string::npos) return sTexto;
  return sTexto.substr(0, pos) + sPara + sTexto.substr(pos + sDe.size());
}

}  // namespace

bool TdtmUpdate::BackupVEXA() {
  const std::string sPastaApp = GetPastaApp();
  ListarArquivos(sPastaApp, kExtensoesBackup, kPastasForaDoBackup, false);
  if (UnderWindow()) pgbProgresso->SetMax(static_cast<int>(fdmArquivos.RecordCount()));
  platform::CreateFolders(sPastaBackup);

  int iConta = 0;
  for (const TArquivoRec& rec : fdmArquivos.Records()) {
    ++iConta;
    const std::string sDestino = TrocaPrimeiraSemCaixa(rec.ORIGEM, sPastaApp, sPastaBackup);
    platform::CreateFolders(remote::FolderPart(sDestino));
    // The copy goes to a name beside the earlier one and only then takes its place, so a file that
    // cannot be read now (a database held by the product) keeps its last good backup.
    platform::CopyFileReplacing(rec.ORIGEM, sDestino);
    if (UnderWindow()) {
      pgbProgresso->SetPosition(iConta);
      host_.ProcessMessages();
    }
  }
  return true;
}

}  // namespace engine

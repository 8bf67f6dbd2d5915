#include <stdexcept>

#include "engine/dtm_update.h"
#include "engine/extraction_outcome.h"
#include "platform/captured_process.h"
#include "platform/carried_7zip.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "remote/push.h"
#include "remote/text.h"

namespace engine {
namespace {

constexpr std::int32_t kVersaoFalha = 100;

// Arguments with a blank are quoted, unless they already carry a quote of their own.
std::string Argumento(const std::string& sArg) {
  if (sArg.find(' ') != std::string::npos && sArg.find('"') == std::string::npos) return "\"" + sArg + "\"";
  return sArg;
}

}  // namespace

bool TdtmUpdate::Extrair7Z() {
  const std::string sPastaApp = GetPastaApp();
  // Each carried file is an attempt of its own: one that cannot be replaced (a copy still
  // running, say) is left as it is and the copy in place runs.
  for (const platform::CarriedFile& carried : platform::kCarried7Zip) {
    try {
      if (const auto bytes = platform::FindEmbeddedResource(carried.resource)) {
        platform::WriteProgramFile(sPastaApp + carried.file_name, *bytes);
      }
    } catch (...) {
    }
  }
  platform::RemoveFile(sPastaApp + platform::kObsolete7ZipLibrary);

  bool result = false;
  try {
    platform::CreateFolders(sPastaNova);
    const std::string sPacote = sPastaNova + kPacote;
    if (!platform::FileExists(sPacote)) return false;
    platform::CreateFolders(sPastaTemp);
    ListarArquivos(sPastaTemp, {"*.*"}, {""}, true);
    if (UnderWindow()) pgbProgresso->SetStyle(pbstMarquee);

    const std::string sParametros =
        "x " + Argumento(sPacote) + " " + Argumento("-o" + sPastaTemp) + " -r -aoa";
    const std::string sPrograma = sPastaApp + platform::k7ZipProgram;
    const platform::CapturedRun run =
        platform::RunCaptured(sPrograma, sParametros, "", [this] { ProcessMessagesUnderWindow(); });
    const std::string sFalha = FalhaExtracao(run, sPrograma);
    if (UnderWindow()) pgbProgresso->SetStyle(pbstNormal);
    if (!sFalha.empty()) throw std::runtime_error(sFalha);
    result = true;
  } catch (const std::exception& e) {
    const std::string sMensagem = e.what();
    SetVersaoBAIXADA(kVersaoFalha);
    remote::TPush::SendErro(services_, "Extrair7Z", sMensagem);
    GravaLogErro("Falha(03) Extrair7Z" + std::string(remote::kCrLf) + sMensagem);
    if (iModo == 0) host_.ShowMessage("Falha ao fazer Extrair7Z" + sMensagem);
    result = false;
  }
  return result;
}

}  // namespace engine

#include <string>

#include "base/text.h"
#include "engine/dtm_update.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "remote/push.h"

namespace engine {
namespace {

constexpr const char* kProgramaVexa = "Vexa.exe";
constexpr const char* kScriptErrorLog = "_scriperro.log";
constexpr int kSwShowMaximized = 3;

std::string MensagemErroScript() {
  return "Existe um LOG de erro gerado pelo script" + std::string(base::kCrLf) + kScriptErrorLog;
}

}  // namespace

bool TdtmUpdate::ExecutaScript() {
  if (UnderWindow()) {
    pgbProgresso->SetStyle(pbstMarquee);
    host_.ProcessMessages();
  }
  const std::string sPastaApp = GetPastaApp();
  // From here on the databases may be migrated: the update is no longer undone by itself.
  MarkScriptStart();
  // The script may be migrating a database: it is never ended, only, after a long time, no longer
  // waited for.
  const LaunchEnd fim = Launch(platform::WindowHandle{}, sPastaApp + kProgramaVexa, "/UPDATE", sPastaApp,
                               kSwShowMaximized, true, {settings_.waits.script, false});
  if (fim == LaunchEnd::kNotStarted) {
    // The run ends pointing at the run log: it must say why the script never ran.
    GravaLogErro("Falha(13) ExecutaScript" + std::string(base::kCrLf) + "\"" + sPastaApp + kProgramaVexa +
                 "\" \"/UPDATE\" could not be started: " + platform::LastOsError().message);
  }
  if (UnderWindow()) {
    pgbProgresso->SetStyle(pbstNormal);
    pgbProgresso->SetPosition(0);
    host_.ProcessMessages();
  }
  const bool bErro = ExisteErro();
  if (bErro) remote::TPush::SendErro(services_, "ExisteErro", MensagemErroScript());
  // A script that could not even start has not run: the step failed although no log tells so.
  return !bErro && fim != LaunchEnd::kNotStarted;
}

bool TdtmUpdate::ExisteErro() {
  const bool bExiste = platform::RegularFileExists(GetPastaApp() + kScriptErrorLog);
  if (bExiste) remote::TPush::SendErro(services_, "ExisteErro", MensagemErroScript());
  return bExiste;
}

}  // namespace engine

#include <cstdio>
#include <stdexcept>
#include <string>

#include "base/text.h"
#include "engine/dtm_update.h"
#include "engine/planted_names.h"
#include "engine/program_folder.h"
#include "platform/batch_text.h"
#include "platform/files.h"
#include "platform/own_files.h"

namespace engine {

void TdtmUpdate::GeraBAT(const std::string& sOrigem, const std::string& sDestino) {
  const std::string sBat = ChangeFileExt(sDestino, ".bat");
  const std::string sPausa = "PING 127.0.0.1 -n 3 > NULL";
  // cmd.exe reads the file in the console's code page: a path it cannot hold goes by its short name.
  const std::string sOrigemBat = platform::BatchFilePath(sOrigem);
  const std::string sDestinoBat = platform::BatchFilePath(sDestino);
  const std::string sLinhas[] = {
      sPausa, "TASKKILL /F /IM " + base::FileNamePart(sDestino) + " /T",
      sPausa, "NET STOP svcVexaUpdate",
      sPausa, "DEL \"" + sDestinoBat + "\" /F /Q",
      sPausa, "COPY \"" + sOrigemBat + "\" \"" + sDestinoBat + "\" /Y",
      sPausa, "NET START svcVexaUpdate",
  };
  std::string sTexto;
  for (const std::string& sLinha : sLinhas) sTexto += sLinha + base::kCrLf;
  try {
    sTexto = platform::ToBatchFileText(sTexto);
  } catch (const std::exception& e) {
    // A path the code page cannot hold, on a volume without short names: a file naming another
    // path would make DEL and COPY miss, so none is written. Nothing here runs it; the run goes on.
    platform::RemoveFile(sBat);
    GravaLogErro("Falha(17) GeraBAT" + std::string(base::kCrLf) + "\"" + sBat + "\" was not written: " + e.what());
    return;
  }

  const std::lock_guard<std::mutex> lock(csLock);
  // Made anew or emptied, through no link and never into a file with a second name: what was
  // planted at its name is moved aside (its run-log entry written under the lock already held).
  std::string why;
  platform::OwnedFile arquivo = OpenOwnFileMovingPlant(GetPastaApp(), sBat, platform::OwnOpen::kWrite, &why);
  if (!arquivo) throw std::runtime_error("Cannot create file \"" + sBat + "\": " + why);
  const bool bEscrito = std::fwrite(sTexto.data(), 1, sTexto.size(), arquivo.get()) == sTexto.size();
  const bool bFechado = arquivo.Close();
  if (!bEscrito || !bFechado) throw std::runtime_error("Cannot write file \"" + sBat + "\"");
}

}  // namespace engine

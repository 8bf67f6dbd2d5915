/*
 * Writes a batch file, named after the file to be replaced, that kills the running program, stops
 * the service, swaps the file for a new copy and starts the service again; nothing here runs it.
 */
#include <cstdio>
#include <stdexcept>
#include <string>

#include "engine/dtm_update.h"
#include "engine/program_folder.h"
#include "platform/batch_text.h"
#include "platform/files.h"
#include "remote/text.h"

namespace engine {

void TdtmUpdate::GeraBAT(const std::string& sOrigem, const std::string& sDestino) {
  const std::lock_guard<std::mutex> lock(csLock);
  const std::string sBat = ChangeFileExt(sDestino, ".bat");
  const std::string sPausa = "PING 127.0.0.1 -n 3 > NULL";
  const std::string sLinhas[] = {
      sPausa,
      "TASKKILL /F /IM " + remote::FileNamePart(sDestino) + " /T",
      sPausa,
      "NET STOP svcVexaUpdate",
      sPausa,
      "DEL \"" + sDestino + "\" /F /Q",
      sPausa,
      "COPY \"" + sOrigem + "\" \"" + sDestino + "\" /Y",
      sPausa,
      "NET START svcVexaUpdate",
  };
  std::string sTexto;
  for (const std::string& sLinha : sLinhas) sTexto += sLinha + remote::kCrLf;
  sTexto = platform::ToBatchFileText(sTexto);

  platform::RemoveFile(sBat);
  // Binary mode keeps the C library on Windows from turning the CR LF already in the text into CR
  // CR LF.
  std::FILE* arquivo = platform::OpenFile(sBat, "wb");
  if (arquivo == nullptr) throw std::runtime_error("Cannot create file \"" + sBat + "\"");
  const bool bEscrito = std::fwrite(sTexto.data(), 1, sTexto.size(), arquivo) == sTexto.size();
  // Closed even after a short write, so the handle is released before the throw; fclose also
  // reports buffered bytes that could not be written.
  const bool bFechado = std::fclose(arquivo) == 0;
  if (!bEscrito || !bFechado) throw std::runtime_error("Cannot write file \"" + sBat + "\"");
}

}  // namespace engine

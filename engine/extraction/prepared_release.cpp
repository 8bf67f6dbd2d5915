#include <stdexcept>

#include "engine/dtm_update.h"
#include "engine/work_names.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/last_error.h"

namespace engine {

void TdtmUpdate::PlacePreparedRelease() {
  std::string sPreparada = *prepared_release_;
  prepared_release_.reset();
  if (sPreparada.ends_with(platform::kPathDelim)) sPreparada.pop_back();
  platform::CreateFolders(sPastaTemp);
  ListarArquivos(sPastaTemp, {"*.*"}, {""}, true);
  // The folders an earlier extraction left go too: the rebuilt release takes the top folder's
  // place whole, in one rename on the same volume, as checked file by file.
  platform::EmptyFolder(sPastaTemp);
  const std::string sDestino = sPastaTemp + kPackageTopFolder;
  if (!platform::RenameReplacing(sPreparada, sDestino)) {
    throw std::runtime_error("Unable to move the rebuilt release \"" + sPreparada + "\" to \"" + sDestino +
                             "\": " + platform::LastOsError().message);
  }
}

}  // namespace engine

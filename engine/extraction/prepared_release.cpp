#include <stdexcept>

#include "engine/dtm_update.h"
#include "engine/work_names.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/paths.h"

namespace engine {

void TdtmUpdate::PlacePreparedRelease() {
  std::string prepared = *prepared_release_;
  prepared_release_.reset();
  if (prepared.ends_with(platform::kPathDelim)) prepared.pop_back();
  platform::CreateFolders(sPastaTemp);
  ListarArquivos(sPastaTemp, {"*.*"}, {""}, true);
  // The folders an earlier extraction left go too: the rebuilt release takes the top folder's
  // place whole, in one rename on the same volume, as checked file by file.
  platform::EmptyFolder(sPastaTemp);
  const std::string destination = sPastaTemp + kPackageTopFolder;
  if (!platform::RenameReplacing(prepared, destination)) {
    throw std::runtime_error("Unable to move the rebuilt release \"" + prepared + "\" to \"" + destination +
                             "\": " + platform::LastOsError().message);
  }
}

}  // namespace engine

#include <stdexcept>

#include "engine/delta/release_base.h"
#include "engine/dtm_update.h"
#include "engine/work_names.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/own_files.h"
#include "platform/paths.h"

namespace engine {

void TdtmUpdate::PlacePreparedRelease() {
  std::string prepared = *prepared_release_;
  prepared_release_.reset();
  if (prepared.ends_with(platform::kPathDelim)) prepared.pop_back();
  const std::string destination = sPastaTemp + kPackageTopFolder;
  // Looked at where it is used: a rebuilt release reached through a link planted since the rebuild
  // is not taken, and the top folder's place is not filled through one. (What was planted at the
  // top folder's own name goes with the folder's content: links themselves, never what they lead
  // to.)
  const auto refuse_if_linked = [&](bool destination_too) {
    if (!platform::NoLinkBelow(CheckedFrom(GetPastaApp(), sPastaNova), prepared) ||
        (destination_too && !platform::NoLinkBelow(CheckedFrom(GetPastaApp(), sPastaTemp), destination))) {
      throw std::runtime_error("Unable to move the rebuilt release \"" + prepared + "\" to \"" + destination +
                               "\": " + platform::kRefusedLink + " on its way");
    }
  };
  refuse_if_linked(false);
  platform::CreateFolders(sPastaTemp);
  ListarArquivos(sPastaTemp, {"*.*"}, {""}, true);
  // The folders an earlier extraction left go too: the rebuilt release takes the top folder's
  // place whole, in one rename on the same volume, as checked file by file.
  platform::EmptyFolder(sPastaTemp);
  refuse_if_linked(true);
  if (!platform::RenameReplacing(prepared, destination)) {
    throw std::runtime_error("Unable to move the rebuilt release \"" + prepared + "\" to \"" + destination +
                             "\": " + platform::LastOsError().message);
  }
}

}  // namespace engine

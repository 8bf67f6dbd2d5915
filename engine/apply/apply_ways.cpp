// The ways the replacement reads and writes by, checked at the moment of use: the release's own
// tree below the temporary folder, and the destinations below the program folder, where the earlier
// release's file or folder gives way to the other.
#include <stdexcept>
#include <string>

#include "base/text.h"
#include "engine/apply/destination_ways.h"
#include "engine/apply/replacement_journal.h"
#include "engine/dtm_update.h"
#include "engine/work_folders.h"
#include "engine/work_names.h"
#include "platform/file_placement.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/own_files.h"
#include "platform/paths.h"

namespace engine {
namespace {

bool EndsWithDelimiter(const std::string& path) { return !path.empty() && (path.back() == '/' || path.back() == '\\'); }

}  // namespace

std::string TdtmUpdate::NamedAsListed(const std::string& path) const {
  // The temporary folder may be reached by another name than its own (the folder held since the
  // run started): the run log names it as an administrator finds it.
  if (!path.starts_with(sPastaTemp)) return path;
  return GetPastaApp() + kTempFolderName + platform::kPathDelim + path.substr(sPastaTemp.size());
}

void TdtmUpdate::PrepareTheWay(const std::string& source, const std::string& destination) {
  const bool folder = EndsWithDelimiter(destination);
  if (const std::optional<RefusedComponent> refused = FirstRefusedBelow(sPastaTemp, source)) {
    throw std::runtime_error(RefusalText(NamedAsListed(refused->path), refused->why));
  }
  if (!folder && platform::KindOf(source) != platform::PathKind::kRegular) {
    throw std::runtime_error(RefusalText(NamedAsListed(source), "the release's file is gone since it was listed"));
  }
  const std::string program_folder = GetPastaApp();
  const auto refused_way = [&] {
    return diario_ != nullptr ? diario_->RefusedNow(destination)
                              : RefusedWay(program_folder, destination, linked_destination_folders_);
  };
  if (const std::optional<std::string> refused = refused_way()) throw std::runtime_error(*refused);
  // The earlier release's files where this one has folders: kept by the journal, when there is one.
  for (const std::string& file : FilesInTheWay(program_folder, destination)) {
    if (!platform::RemoveFile(file) && !(diario_ != nullptr && platform::RenameReplacing(file, diario_->AsideName()))) {
      throw std::runtime_error("Cannot remove \"" + file +
                               "\", where the update has a folder: " + platform::LastOsError().message);
    }
  }
  // The earlier release's folder where this one has a file: moved whole into the journal, or, without
  // one, removed with all it holds.
  if (!folder && platform::KindOf(destination) == platform::PathKind::kFolder) {
    const bool moved = diario_ != nullptr
                           ? diario_->MoveFolderAside(destination)
                           : platform::EmptyFolder(destination) && platform::RemoveEmptyFolder(destination);
    if (!moved) {
      throw std::runtime_error("Cannot move the folder \"" + destination +
                               "\" out of the way of the update's file: " + platform::LastOsError().message);
    }
  }
  platform::CreateFolders(base::FolderPart(destination));
  // Checked again after the folders were made: the copy follows at once.
  if (const std::optional<std::string> refused = refused_way()) throw std::runtime_error(*refused);
}

}  // namespace engine

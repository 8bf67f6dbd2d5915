#include "engine/files/stale_temporaries.h"

#include "base/text.h"
#include "platform/files.h"

namespace engine {

int RemoveStaleTemporaries(const std::string& program_folder) {
  int removed = 0;
  for (const std::string& path : platform::ListFilesBelow(program_folder, true)) {
    if (platform::IsTemporaryName(base::FileNamePart(path)) && platform::RemoveFile(path)) ++removed;
  }
  return removed;
}

}  // namespace engine

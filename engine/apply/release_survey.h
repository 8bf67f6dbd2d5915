#pragma once

#include <string>
#include <vector>

namespace engine {

// What the file catalogue does not tell of a release extracted (or rebuilt) for the replacement.
struct ReleaseSurvey {
  // The release's folders that hold nothing, full paths ending with the delimiter: a release may
  // bring an empty folder, which the installation must have too.
  std::vector<std::string> empty_folders;
  // What may not be read as the release's: a link or junction (swapped in since the extraction
  // made the tree: what it leads to is not the release), a FIFO, a device. "Refused ..." texts.
  std::vector<std::string> refused;
};

// Walks the tree below `top_folder` (ending with the delimiter) without following any link.
ReleaseSurvey SurveyRelease(const std::string& top_folder);

}  // namespace engine

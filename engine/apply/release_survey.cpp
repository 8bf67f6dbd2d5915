#include "engine/apply/release_survey.h"

#include <filesystem>
#include <system_error>

#include "engine/work_folders.h"
#include "platform/own_files.h"
#include "platform/paths.h"

namespace engine {
namespace {

// One folder known to be a plain folder; its entries are judged by what they are themselves, so a
// link is never entered.
void Survey(const std::string& folder, ReleaseSurvey& survey) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(platform::PathFromUtf8(folder), ec);
  if (ec) return;
  bool empty = true;
  for (const std::filesystem::directory_entry& entry : entries) {
    empty = false;
    const std::string path = folder + platform::Utf8FromPath(entry.path().filename());
    switch (platform::KindOf(path)) {
      case platform::PathKind::kFolder:
        Survey(path + platform::kPathDelim, survey);
        break;
      case platform::PathKind::kRegular:
      case platform::PathKind::kMissing:  // gone since it was listed: the catalogue tells
        break;
      case platform::PathKind::kLink:
        survey.refused.push_back(RefusalText(path, platform::kRefusedLink));
        break;
      case platform::PathKind::kOther:
        survey.refused.push_back(RefusalText(path, platform::kRefusedNotRegular));
        break;
    }
  }
  if (empty) survey.empty_folders.push_back(folder);
}

}  // namespace

ReleaseSurvey SurveyRelease(const std::string& top_folder) {
  ReleaseSurvey survey;
  if (platform::KindOf(top_folder) == platform::PathKind::kLink) {
    survey.refused.push_back(RefusalText(top_folder, platform::kRefusedLink));
    return survey;
  }
  Survey(top_folder, survey);
  // The top folder itself is no folder of the release's.
  if (!survey.empty_folders.empty() && survey.empty_folders.back() == top_folder) survey.empty_folders.pop_back();
  return survey;
}

}  // namespace engine

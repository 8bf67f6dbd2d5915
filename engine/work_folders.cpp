/*
 * Decides whether the updater may use its folders below the program folder. CheckWorkFolders goes
 * from the top-level folders to the journal's sub-folders and then to its record, and stops at the
 * first refusal. RefusalText words that refusal and WorkFoldersRefused writes it to the run log.
 * An empty optional means "usable" throughout, so a caller that finds a value has found a refusal.
 */
#include "engine/work_folders.h"

#include <chrono>

#include "base/text.h"
#include "engine/run_log.h"
#include "engine/work_names.h"
#include "platform/own_files.h"
#include "platform/paths.h"

namespace engine {

std::string RefusalText(const std::string& path, const std::string& why) { return "Refused \"" + path + "\": " + why; }

std::optional<std::string> PrepareOwnFolder(const std::string& folder) {
  std::string why;
  if (platform::MakeOwnFolder(folder, &why)) return std::nullopt;
  return RefusalText(folder, why);
}

std::optional<std::string> CheckWorkFolders(const std::string& program_folder) {
  // One that is missing is made by the step that needs it, as the updater's own then.
  const auto check = [](const std::string& folder) -> std::optional<std::string> {
    if (platform::KindOf(folder) == platform::PathKind::kMissing) return std::nullopt;
    return PrepareOwnFolder(folder);
  };
  for (const char* name : kWorkFolders) {
    if (auto refused = check(program_folder + name + platform::kPathDelim)) return refused;
  }
  // Below the journal's folder, checked only once that folder is known to be the updater's own.
  const std::string journal = program_folder + kJournalFolderName + platform::kPathDelim;
  for (const char* name : {kJournalKeptFolderName, kJournalAsideFolderName}) {
    if (auto refused = check(journal + name + platform::kPathDelim)) return refused;
  }
  const std::string record = journal + kJournalRecordName;
  // Only the kind of the record is looked at, not its content; a missing record passes, as a
  // missing folder does.
  switch (platform::KindOf(record)) {
    case platform::PathKind::kMissing:
    case platform::PathKind::kRegular:
      return std::nullopt;
    case platform::PathKind::kLink:
      return RefusalText(record, platform::kRefusedLink);
    default:
      return RefusalText(record, platform::kRefusedNotRegular);
  }
}

bool WorkFoldersRefused(const std::string& program_folder) {
  const std::optional<std::string> refused = CheckWorkFolders(program_folder);
  if (!refused) return false;
  // The refusal carries a path, so it goes through EscapeControl; the line break after the heading
  // is added outside that call and stays a real one.
  AppendRunLogEntry(program_folder, std::chrono::system_clock::now(),
                    kWorkFolderHeading + std::string(base::kCrLf) + base::EscapeControl(*refused));
  return true;
}

}  // namespace engine

/*
 * Keeps the updater's own file names usable when something else occupies them. A name is either
 * inspected beforehand by its kind, or opened first and the refusal examined afterwards; both ways
 * end in MovePlantAside, which moves the entry and logs it. The open or write is then tried again
 * at most once, so a name that is occupied again straight away ends in failure, not in a loop.
 */
#include "engine/planted_names.h"

#include <chrono>

#include "base/text.h"
#include "engine/run_log.h"

namespace engine {

bool IsPlantRefusal(const std::string& why) {
  return why == platform::kRefusedLink || why == platform::kRefusedNotRegular || why == platform::kRefusedSecondName;
}

std::string PlantedEntry(const std::string& path, const std::string& why, const std::string& aside,
                         const std::string& move_failure) {
  if (aside.empty()) return "\"" + path + "\" could not be moved aside (" + move_failure + "): " + why;
  return "\"" + path + "\" was moved aside to \"" + aside + "\": " + why;
}

bool MovePlantAside(const std::string& program_folder, const std::string& path, const std::string& why) {
  std::string move_failure;
  const std::string aside = platform::MoveAside(path, &move_failure);
  // The entry is written whether or not the move worked, and a failed log write does not change
  // the result: callers learn just whether the name was freed.
  AppendRunLogEntry(program_folder, std::chrono::system_clock::now(),
                    std::string(kPlantedHeading) + base::kCrLf + PlantedEntry(path, why, aside, move_failure));
  return !aside.empty();
}

bool MovePlantAsideIfAny(const std::string& program_folder, const std::string& path) {
  switch (platform::KindOf(path)) {
    case platform::PathKind::kMissing:
      return true;
    case platform::PathKind::kRegular:
      // A regular file without a second name stays where it is, since it may be the updater's own
      // from an earlier run.
      return !platform::HasSecondName(path) || MovePlantAside(program_folder, path, platform::kRefusedSecondName);
    case platform::PathKind::kLink:
      return MovePlantAside(program_folder, path, platform::kRefusedLink);
    case platform::PathKind::kFolder:
    case platform::PathKind::kOther:
      return MovePlantAside(program_folder, path, platform::kRefusedNotRegular);
  }
  // Reached when the kind matches no case above; false keeps the caller from writing there.
  return false;
}

platform::OwnedFile OpenOwnFileMovingPlant(const std::string& program_folder, const std::string& path,
                                           platform::OwnOpen how, std::string* why) {
  std::string refusal;
  platform::OwnedFile file = platform::OpenOwnFile(path, how, &refusal);
  // Other refusals, such as a failed open of an ordinary file, move nothing. After a retry,
  // refusal describes the second attempt, and that is what the caller gets.
  if (!file && IsPlantRefusal(refusal) && MovePlantAside(program_folder, path, refusal)) {
    file = platform::OpenOwnFile(path, how, &refusal);
  }
  if (!file && why != nullptr) *why = refusal;
  return file;
}

bool WriteOwnFileMovingPlant(const std::string& program_folder, const std::string& path, const std::string& text) {
  const std::string beside = platform::OwnFileBeside(path);
  // Both names are cleared before anything is written; if the first cannot be, the second is left
  // untouched.
  if (!MovePlantAsideIfAny(program_folder, path) || !MovePlantAsideIfAny(program_folder, beside)) return false;
  std::string why;
  if (platform::WriteOwnFileWhole(path, text, &why)) return true;
  // Only the copy beside it is opened as an own file: the refusal is about that one, planted
  // since it was looked at.
  return IsPlantRefusal(why) && MovePlantAside(program_folder, beside, why) && platform::WriteOwnFileWhole(path, text);
}

}  // namespace engine

#pragma once

#include <optional>
#include <string>

#include "engine/work_names.h"

namespace engine {

// The updater's own folders below the program folder, its journal's among them. Each is made when
// missing and given to the updater alone; none that is a link, a junction or anything but a
// folder is ever used, since what it leads to is not the updater's to read, write or delete.
// Their names: kWorkFolders (work_names.h).

// The text that names what the updater refused and why ("it is a link or junction", ...).
std::string RefusalText(const std::string& path, const std::string& why);

// Makes or checks one of the updater's own folders (its parent must be sound): the refusal's
// text when it cannot be used, nothing when it can.
std::optional<std::string> PrepareOwnFolder(const std::string& folder);

// Every work folder below the program folder (which ends with the delimiter), the journal's own
// sub-folders and record included, as a run finds them before its first step: each one there is
// checked to be what it should be and restricted to the updater again. The first refusal's text,
// or nothing when all may be used.
std::optional<std::string> CheckWorkFolders(const std::string& program_folder);

// CheckWorkFolders before a run, the refusal written to the program folder's run log under
// kWorkFolderHeading. True when the run must not go on: nothing was done then.
bool WorkFoldersRefused(const std::string& program_folder);
inline constexpr const char* kWorkFolderHeading = "Falha(26) PastasDeTrabalho";

// What a run says, on stderr or in its error box, before it ends without a step because of a
// refused work folder; the run log has the refusal itself.
inline constexpr const char* kWorkFolderRefused = "a work folder of the updater is not safe to use; see the run log";

}  // namespace engine

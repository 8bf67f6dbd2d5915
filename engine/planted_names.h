#pragma once

#include <string>

#include "platform/own_files.h"

namespace engine {

// The updater's own files beside its work (the run log, the lock, the batch file, the settings'
// temporary copy, the records in the download folder) lie in a program folder others may write.
// What such a user planted at one of their names (a link or junction, a folder, a FIFO, a device,
// a file with a second name) is never opened through, waited on or given other rights; where it
// would keep the updater's own file from being made, it is moved aside, to the name
// platform::MoveAside gives it, and the run log says so in one entry under kPlantedHeading:
//   "<path>" was moved aside to "<new name>": <why it is not the updater's own>
//   "<path>" could not be moved aside (<the system's reason>): <why it is not the updater's own>
// so that no plant stops the updater for good and an administrator finds what was planted.
inline constexpr const char* kPlantedHeading = "Falha(27) ArquivoPlantado";

// True when one of platform's refusals of an own file (platform::OpenOwnFile's why, a lock's
// failure) means something was planted at the name: a link, no regular file, a second name.
bool IsPlantRefusal(const std::string& why);

// The entry's text below the heading, for `path` refused for `why`: moved to `aside`, or, when
// `aside` is empty, not moved for `move_failure`.
std::string PlantedEntry(const std::string& path, const std::string& why, const std::string& aside,
                         const std::string& move_failure);

// Moves what was planted at `path` (refused for `why`) aside and writes the entry to the run log
// of the program folder (which ends with the delimiter). True when the name is free now.
bool MovePlantAside(const std::string& program_folder, const std::string& path, const std::string& why);

// Moves aside, as MovePlantAside does, whatever bears `path` that is no regular file of its own (a
// link or junction, a folder, a FIFO, a device, a file with a second name): the name is then free
// or the updater's file's. True unless something planted there could not be moved.
bool MovePlantAsideIfAny(const std::string& program_folder, const std::string& path);

// platform::OpenOwnFile, with what was planted at the name moved aside first (once) and the file
// made in its place. Empty, with why, when the file cannot be opened all the same.
platform::OwnedFile OpenOwnFileMovingPlant(const std::string& program_folder, const std::string& path,
                                           platform::OwnOpen how, std::string* why = nullptr);

// platform::WriteOwnFileWhole, with what was planted at the name or at the name of the copy
// written beside it moved aside first. False when the file could not be written all the same.
bool WriteOwnFileMovingPlant(const std::string& program_folder, const std::string& path, const std::string& text);

}  // namespace engine

#pragma once

#include <cstdio>
#include <string>

namespace platform {

// A file or folder written from a delta gets the permission bits that 7-Zip gives the same entry
// when it extracts the package, where the system has such bits (POSIX; nothing is done on
// Windows): the package's bits `mode` (0 to 0777) less those the process's umask takes away, since
// the tool runs with the updater's own umask; a folder keeps its owner's rights, which 7-Zip adds
// so that it can fill it. Set through what is already open, or through a folder opened without
// following a link, so nothing planted at the name is changed. False on failure.
bool GiveExtractedMode(std::FILE* file, unsigned mode);
bool GiveExtractedFolderMode(const std::string& folder, unsigned mode);

}  // namespace platform

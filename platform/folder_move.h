#pragma once

#include <string>

namespace platform {

// Moves a folder with all it holds to a new name on the same volume where nothing is yet: the name
// at `from` moves, never what a link there leads to, and nothing at `to` is replaced. False on
// failure (see LastOsError): something at `to`, another volume, a file in it held open (Windows).
bool MoveFolder(const std::string& from, const std::string& to);

}  // namespace platform

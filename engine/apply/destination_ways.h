#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// The ways the replacement reads and writes by: the extracted release below the temporary folder,
// and the destinations below the program folder. Both lie in folders others may write, so a name
// listed a moment ago may be a link now; what a link leads to is not the update's to read or write.

// The first component of `path` below `root` (which ends with a delimiter), the last included, that
// is a link, a junction or anything but a folder (the last: anything but a regular file), with why;
// nothing when the path is whole and plain. A missing component ends the walk.
struct RefusedComponent {
  std::string path;
  std::string why;
};
std::optional<RefusedComponent> FirstRefusedBelow(const std::string& root, const std::string& path);

// The regular files standing where `destination` needs a folder (a file of the earlier release that
// the new one makes a folder), outermost first. Stops at a link or anything else but a folder.
std::vector<std::string> FilesInTheWay(const std::string& program_folder, const std::string& destination);

// Destination folders reached through a link, junction or mount (an administrator's sub-folder on
// another volume), relative to the program folder, with where each leads now.
std::map<std::string, std::string> LinkedFoldersOf(const std::string& program_folder,
                                                   const std::vector<std::string>& folders);

// Why nothing may be written or deleted at `destination`, as the run log names it: a link or
// junction on its way, or at it, other than a folder of `linked` that still leads where it led. A
// regular file on the way (one the new release makes a folder) is no link: nothing is there yet.
std::optional<std::string> RefusedWay(const std::string& program_folder, const std::string& destination,
                                      const std::map<std::string, std::string>& linked);

}  // namespace engine

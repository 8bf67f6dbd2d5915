#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/owned_file.h"

namespace platform {

// Full path of the running program file.
std::string RunningProgramPath();

// Creates the folder with all missing parents; true when it exists afterwards.
bool CreateFolders(const std::string& path);

// True when a file or folder exists at the path (links are followed).
bool FileExists(const std::string& path);

// True when a regular file (not a folder) is at the path, links followed.
bool RegularFileExists(const std::string& path);

// Deletes one file; true on success.
bool RemoveFile(const std::string& path);

// Opens a file as std::fopen does, the path in UTF-8; an empty handle on failure.
OwnedFile OpenFile(const std::string& path, const char* mode);

// True when users other than the file's owner may read it: group or others on POSIX; on Windows
// an ACL entry granting read to Users, Authenticated Users or Everyone.
bool ReadableByOthers(const std::string& path);

// Who besides the running user may change a file, as far as its own permissions tell.
enum class OtherWriters {
  kNone,
  kGroupOrOthers,  // its mode lets group or others write it (POSIX)
  kAnotherOwner,   // it belongs to another user than the running one, root excepted (POSIX)
};
// Always kNone on Windows, where who may change a file is a matter of its folder's ACL.
OtherWriters WhoElseMayChange(const std::string& path);

// Renames a file, replacing whatever file had the new name. False on failure (see LastOsError).
bool RenameReplacing(const std::string& from, const std::string& to);

// Copies the file's bytes in blocks into a temporary file beside the destination, which takes the
// destination's place only once complete and written to the disk: a failed copy leaves the
// destination as it was, and a power cut finds the earlier file or the whole copy. The source is read with other
// writers kept out where the system can do that; on POSIX the copy keeps the source's permission bits, so a program
// stays executable. The destination's folder must exist. after_each_step, when given, is called after every
// kCopyStepBytes or fewer copied, so a window can keep answering through the copy of a multi-gigabyte database. False
// on failure (see LastOsError).
// With SourceLinks::kRefuse a link (on Windows a symbolic link, junction or mount point) at the
// source's name is never read through, nor anything but a regular file: a file swapped for one
// since it was listed fails the copy.
enum class SourceLinks { kFollow, kRefuse };
bool CopyFileReplacing(const std::string& from, const std::string& to,
                       const std::function<void()>& after_each_step = {}, SourceLinks links = SourceLinks::kFollow);
// The most bytes a copy moves between two calls of its after_each_step.
inline constexpr std::uint64_t kCopyStepBytes = std::uint64_t{16} << 20;

// Writes a program file (executable on POSIX) through a temporary file that replaces the path at
// once, so a program being started from that path is never seen half-written.
bool WriteProgramFile(const std::string& path, std::string_view bytes);

// True when the file holds exactly these bytes (false when it cannot be read).
bool FileHolds(const std::string& path, std::string_view bytes);

// Removes everything below the folder, files and sub-folders, links as links; the folder stays.
// What cannot be removed stays; false then.
bool EmptyFolder(const std::string& folder);

// The copies above are written under a temporary name beside their destination first. The name has
// one fixed short form that only this program makes, so it fits beside a destination whose name
// is as long as the file system allows, and one left by a run that was killed can be told apart
// and removed.
bool IsTemporaryName(std::string_view file_name);

// Every file below the folder, as full paths: the files of a folder, in name order, before those
// of its sub-folders. Links to folders are never entered. A link to a file is listed only when it
// leads to a file inside the tree, or, with every_link, always (as the link itself, for deleting
// it). A folder that does not exist or cannot be read contributes nothing; a folder below it that
// cannot be opened is added to unreadable_folders, when given.
std::vector<std::string> ListFilesBelow(const std::string& folder, bool every_link,
                                        std::vector<std::string>* unreadable_folders = nullptr);

// The regular files of one folder itself, as full paths in no set order, without those of its
// sub-folders and without links: a look that costs one folder, however large what lies below it.
std::vector<std::string> ListFilesIn(const std::string& folder);

// The same files, folder by folder in the same order: each folder's path as the listing writes it
// (ending with the delimiter) with the names of its files. A caller that judges files by their
// folder first need not build the full path of any file it leaves out.
struct FolderFiles {
  std::string folder;
  std::vector<std::string> names;
};
std::vector<FolderFiles> ListFilesByFolder(const std::string& folder, bool every_link,
                                           std::vector<std::string>* unreadable_folders = nullptr);

}  // namespace platform

#pragma once

#include <functional>
#include <string>

namespace platform {

// Putting a file in an installed file's place so that a power cut finds either the old or the
// new version, each whole, and a rollback can give the old one back.

enum class Placement {
  kFailed,      // the destination is as it was (see LastOsError)
  kPlaced,      // the new version is in place
  kMovedAside,  // in place, after the installed file, held by a running program, was renamed to `aside`
};

// Copies `from` into a temporary file beside `to` and renames it into to's place. On Windows it
// is flushed to the disk first; on POSIX FlushVolume does that for every placed file at once.
// An existing destination keeps what the system keeps with a file rather than with its bytes:
// on Windows its security descriptor and attributes (a read-only file is replaced and stays
// read-only); on POSIX its owner, while the permission bits come from the source, so a program
// stays executable. When the destination cannot be replaced because a running program holds
// it (Windows: an executable running, a library loaded) and `aside` is not empty, the installed
// file is first renamed to `aside` (same volume, a name only this program makes) and the new
// version goes in its place; when `aside` lies on another volume than `to` (a sub-folder that is
// a junction or a mounted folder) the file is placed without it. On Windows the placed file
// carries no mark of the web (Zone.Identifier) over from the installed one. after_each_step as for
// CopyFileReplacing.
Placement PlaceCopy(const std::string& from, const std::string& to, const std::string& aside,
                    const std::function<void()>& after_each_step = {});

// Renames `from` into to's place, replacing it, flushed through on Windows; an installed
// read-only or held file is treated as by PlaceCopy. A destination on another volume (a sub-folder
// that is a junction, a mounted folder or a link to another file system) gets a flushed copy of
// `from` instead, and `from` is removed.
Placement PlaceByRename(const std::string& from, const std::string& to, const std::string& aside);

// A second name for an existing file, on the same volume. False when the volume has no such
// thing or refuses it (see LastOsError).
bool MakeHardLink(const std::string& existing, const std::string& link);

// Writes the file's data and size to the disk. False on failure.
bool FlushFile(const std::string& path);

// Writes everything the system still holds for the volume of `folder` to the disk: the data of
// the files written and the names made, renamed or removed (POSIX). On Windows, where every
// placed file is flushed before its move, true at once.
bool FlushVolume(const std::string& folder);

// Writes a folder's entries (names made, renamed, removed in it) to the disk. Windows keeps a
// folder's entries in its own journal, so this is true there at once.
bool FlushFolder(const std::string& folder);

// Removes a folder only when it is empty; false otherwise.
bool RemoveEmptyFolder(const std::string& folder);

// Has the system delete a file when the machine next starts (Windows, administrators); false on
// POSIX, where an open file can always be deleted.
bool DeleteAtRestart(const std::string& path);

// True when the file is marked read-only (Windows attribute; no write bit for anyone on POSIX).
bool IsReadOnly(const std::string& path);

}  // namespace platform

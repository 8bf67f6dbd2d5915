#pragma once

#include <cstdint>
#include <string>

#include "platform/owned_file.h"

// The updater's own files and folders (work folders, journal, resume records, pin, lock, queue)
// lie in a program folder that others may write: whatever is found there under their names may
// have been planted. These operations never follow a link (a symbolic link, or on Windows a
// junction or any other reparse point) at the name they are given, take only regular files and
// folders, and say in a few words why they refused.
namespace platform {

// What is at a path, its last component not followed.
enum class PathKind {
  kMissing,
  kRegular,
  kFolder,
  kLink,   // a symbolic link; on Windows any reparse point (junction, mount point, link)
  kOther,  // a FIFO, device or socket, or what cannot be told
};
PathKind KindOf(const std::string& path);

// How one of the updater's own files is opened.
enum class OwnOpen {
  kRead,    // an existing file, for reading
  kWrite,   // created when missing, emptied otherwise, for writing
  kAppend,  // created when missing, for writing at its end
  kUpdate,  // an existing file, for reading and writing, kept as it is
};

// Opens one of the updater's own files as a C stream. A link at the name is refused, as are a
// folder, FIFO, device or socket (refused before anything is read or written, and never waited
// on) and, for writing, a file with a second name (a hard link to a file elsewhere). A file opened
// for kWrite is emptied only once it is known to be a regular file of its own. An empty handle
// on failure, with why set to the reason in a few words.
OwnedFile OpenOwnFile(const std::string& path, OwnOpen how, std::string* why = nullptr);

// Cuts a file opened by OpenOwnFile for writing to its first `size` bytes. False on failure.
bool CutOwnFile(const OwnedFile& file, std::uint64_t size);

// What came of reading one of the updater's own files whole.
enum class OwnRead {
  kRead,
  kMissing,  // nothing at the name
  kRefused,  // a link, not a regular file, larger than allowed, or unreadable: why says which
};
// Reads one of the updater's own files whole, opened as OpenOwnFile does, holding at most
// max_bytes: a larger file is refused without being read into memory.
OwnRead ReadOwnFile(const std::string& path, std::uint64_t max_bytes, std::string& bytes, std::string* why = nullptr);

// Writes one of the updater's own files whole: beside it first (opened as OpenOwnFile does, then
// flushed to the disk), then renamed over it, so that the name holds the earlier text or the new
// one, never a part. False, with nothing of its own left beside it, when any of that fails; when
// the file beside could not be opened as the updater's own, why says why, as OpenOwnFile's does,
// and what bears that name is left as it was found.
bool WriteOwnFileWhole(const std::string& path, const std::string& text, std::string* why = nullptr);
// The name of the copy WriteOwnFileWhole writes beside the file first.
std::string OwnFileBeside(const std::string& path);

// True when path lies below root (which ends with the delimiter) and no component of it below
// root, the last one included, is a link or junction: what is done at the path stays below root.
// Components that do not exist yet are no link; one that exists must be a folder, except the last.
// On Windows only reparse points that lead elsewhere count (links, junctions, mount points): a
// deduplicated or cloud file is the file it stands for.
bool NoLinkBelow(const std::string& root, const std::string& path);

// Where an existing folder really is, every link, junction and mount on the way followed, as the
// system names it; empty when it cannot be told. Two names of one folder give the same text.
std::string WhereFolderLeads(const std::string& folder);

// Makes one of the updater's own folders, whose parent exists, or takes the one already there;
// either way it is then reachable by the updater's own account alone: SYSTEM and the
// Administrators (a protected ACL that what it holds inherits) on Windows, mode 700 on POSIX, set
// again when found otherwise. False, with why, when a link, junction, file or anything but a
// folder is at the name, or the folder cannot be made or restricted; nothing is made then.
bool MakeOwnFolder(const std::string& path, std::string* why = nullptr);

// Moves what bears the name aside, whatever it is (a link or junction, a folder, a FIFO, a device,
// a file), never following it and never replacing what bears the new name: it is renamed, in its
// folder, to the first free one of PlantedAsideName's names. So what was planted at one of the
// updater's own names stays for an administrator to look at, and the name is free for the
// updater's own file. The new name, or empty (why says why) when nothing could be moved.
std::string MoveAside(const std::string& path, std::string* why = nullptr);

// True when the regular file at the name (not followed) or the open file has another name as
// well: a hard link to a file elsewhere, which is somebody else's file too.
bool HasSecondName(const std::string& path);
bool HasSecondName(const OwnedFile& file);

// The name MoveAside tries at its attempt-th try (from 1) for what bears path (without a trailing
// delimiter): path + ".planted-" + a number: 1, 2, ... up to kOrderedAsideNames, then numbers
// drawn at random, so that names planted in advance cannot use up every one MoveAside tries.
std::string PlantedAsideName(const std::string& path, unsigned attempt);
inline constexpr unsigned kOrderedAsideNames = 100;
inline constexpr unsigned kMoveAsideTries = 2 * kOrderedAsideNames;

// The reasons the operations above give, for callers that tell them apart.
inline constexpr const char* kRefusedLink = "it is a link or junction";
inline constexpr const char* kRefusedNotRegular = "it is not a regular file (a folder, FIFO, device or socket)";
inline constexpr const char* kRefusedSecondName = "it has a second name (a hard link)";
inline constexpr const char* kRefusedNotFolder = "it is not a folder";

}  // namespace platform

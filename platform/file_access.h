#pragma once

#include <string>

namespace platform {

// Lets only those who run the updater read and change the file: SYSTEM and the Administrators
// (a protected ACL, nothing inherited from the folder) on Windows, where the updater always runs
// elevated; its owner (mode 600) on POSIX. False when the system refuses.
bool RestrictToAdministrators(const std::string& path);

// False when the file's volume keeps no access rights of its own: on Windows a volume without
// persistent ACLs (FAT32, exFAT, some network shares), where everybody may read every file and no
// ACL can be set; on POSIX a FAT or exFAT mount, whose file modes the mount fixes. True when it
// cannot be told, so that the usual checks then apply.
bool VolumeKeepsAccessRights(const std::string& path);

}  // namespace platform

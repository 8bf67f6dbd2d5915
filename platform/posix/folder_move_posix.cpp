/*
 * Moves a folder by a single rename, refusing with EEXIST recorded when anything, even a dangling
 * link, already bears the new name.
 */
#include <cerrno>
#include <cstdio>

#include "platform/folder_move.h"
#include "platform/own_files.h"
#include "platform/posix/last_error_posix.h"

namespace platform {

bool MoveFolder(const std::string& from, const std::string& to) {
  if (KindOf(to) != PathKind::kMissing) {
    posix::RecordErrno(EEXIST);
    return false;
  }
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  posix::RecordErrno(errno);
  return false;
}

}  // namespace platform

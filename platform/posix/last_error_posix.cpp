#include "platform/posix/last_error_posix.h"

#include <cerrno>
#include <cstring>

#include "platform/last_error.h"

namespace platform {
namespace {

// The calling thread's last error, like the per-thread value Windows keeps.
thread_local std::uint32_t last_code = 0;
thread_local int last_errno = 0;

std::uint32_t WindowsCode(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return 3;  // path not found
    case EACCES:
    case EPERM:
    case EISDIR:
      return kErrorAccessDenied;
    case EBUSY:
    case ETXTBSY:
      return kErrorSharingViolation;
    case EROFS:
      return 19;  // write protected
    case ENOSPC:
      return 112;  // disk full
    case EEXIST:
      return 80;  // file exists
    case ENAMETOOLONG:
      return 206;
    default:
      return 31;  // a device attached to the system is not functioning
  }
}

}  // namespace

namespace posix {

void RecordErrno(int error) {
  last_errno = error;
  last_code = WindowsCode(error);
}

void RecordOsError(std::uint32_t windows_code) {
  last_errno = 0;
  last_code = windows_code;
}

}  // namespace posix

OsError LastOsError() {
  OsError e;
  e.code = last_code;
  if (last_errno != 0) {
    e.message = std::strerror(last_errno);
  } else if (last_code == kErrorNoMoreFiles) {
    e.message = "There are no more files.";
  }
  return e;
}

}  // namespace platform

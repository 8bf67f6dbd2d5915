#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder_lock.h"

namespace platform {

struct FileLock::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

FileLock::FileLock(const std::string& path) : handle_(std::make_unique<Handle>()) {
  // Close-on-exec: a program this one starts and leaves running must not keep the folder locked.
  // Never through a link planted at its name (no missing target is made), never a FIFO or device.
  handle_->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (handle_->fd < 0) return;
  struct stat st {};
  if (::fstat(handle_->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(handle_->fd);
    handle_->fd = -1;
    return;
  }
  int rc;
  do {
    rc = ::flock(handle_->fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    state_ = State::kHeld;
  } else {
    state_ = errno == EWOULDBLOCK ? State::kTakenByOther : State::kUnavailable;
  }
}

FileLock::~FileLock() = default;

}  // namespace platform

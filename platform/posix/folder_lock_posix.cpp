#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/folder_lock.h"
#include "platform/own_files.h"

namespace platform {

struct FileLock::Handle {
  int fd = -1;
  ~Handle() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

namespace {

constexpr mode_t kOwnerOnly = 0600;

// Whoever may open the file may lock it (flock asks for no write right): a file found with rights
// for others, or another owner, is made this program's alone again. Best effort: a descriptor
// someone opened before keeps working until it is closed.
void MakeOwnersOnly(int fd, const struct stat& st) {
  if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) (void)::fchown(fd, ::geteuid(), ::getegid());
  if ((st.st_mode & 07777) != kOwnerOnly) (void)::fchmod(fd, kOwnerOnly);
}

// What an open refused at the name tells of it: a link (ELOOP), a folder (EISDIR), a socket or a
// device without its driver (ENXIO) were planted there. Nothing else was.
const char* PlantedFor(int error) {
  if (error == ELOOP) return kRefusedLink;
  if (error == EISDIR || error == ENXIO) return kRefusedNotRegular;
  return nullptr;
}

}  // namespace

FileLock::FileLock(const std::string& path) : handle_(std::make_unique<Handle>()) {
  // Close-on-exec: a program this one starts and leaves running must not keep the folder locked.
  // Never through a link planted at its name (no missing target is made), never waiting on a FIFO.
  handle_->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kOwnerOnly);
  if (handle_->fd < 0) {
    const int error = errno;
    const char* planted = PlantedFor(error);
    planted_ = planted != nullptr;
    failure_ = planted_ ? planted : std::strerror(error);
    return;
  }
  const auto refuse = [this](const char* reason, bool planted) {
    failure_ = reason;
    planted_ = planted;
    handle_->Close();
  };
  struct stat st {};
  if (::fstat(handle_->fd, &st) != 0) {
    refuse(std::strerror(errno), false);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    refuse(kRefusedNotRegular, true);
    return;
  }
  // Checked before its owner or mode is touched: the other name's file is not this program's.
  if (st.st_nlink > 1) {
    refuse(kRefusedSecondName, true);
    return;
  }
  MakeOwnersOnly(handle_->fd, st);
  int rc;
  do {
    rc = ::flock(handle_->fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    state_ = State::kHeld;
  } else if (errno == EWOULDBLOCK) {
    state_ = State::kTakenByOther;
  } else {
    failure_ = std::strerror(errno);
  }
}

FileLock::~FileLock() = default;

}  // namespace platform

#include "platform/file_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  // The change time moves with every write, rename and change of its status, and no call sets it
  // back: a file changed and restored still differs.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

struct FileHold::State {
  ~State() {
    if (fd >= 0) ::close(fd);
  }
  std::string path;
  int fd = -1;
  struct stat when_held {};
};

FileHold::FileHold(const std::string& path) : state_(std::make_unique<State>()) {
  state_->path = path;
  state_->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (state_->fd >= 0 && ::fstat(state_->fd, &state_->when_held) != 0) {
    ::close(state_->fd);
    state_->fd = -1;
  }
}

FileHold::~FileHold() = default;
FileHold::FileHold(FileHold&&) noexcept = default;
FileHold& FileHold::operator=(FileHold&&) noexcept = default;

bool FileHold::Held() const { return false; }

bool FileHold::Unchanged() const {
  if (!state_ || state_->fd < 0) return false;
  struct stat now_open {};
  struct stat now_named {};
  return ::fstat(state_->fd, &now_open) == 0 && ::stat(state_->path.c_str(), &now_named) == 0 &&
         SameFile(state_->when_held, now_open) && SameFile(state_->when_held, now_named);
}

}  // namespace platform

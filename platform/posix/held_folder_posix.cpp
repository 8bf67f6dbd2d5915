/*
 * Keeps a folder open by a descriptor, so that a later step can tell whether its name still leads
 * to the same folder. Opening refuses a link and, on failure, leaves the object unheld with the
 * reason in `why`. StillAt compares device and inode of descriptor and name; ReachedAs gives a
 * path through the descriptor, good only while it stays open.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/held_folder.h"
#include "platform/own_files.h"

namespace platform {
namespace {

// A "/" left at the end would make open and lstat follow a link after all; the root "/" stays
// whole.
std::string WithoutTrailingDelimiter(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void Tell(std::string* why, const std::string& reason) {
  if (why != nullptr) *why = reason;
}

}  // namespace

HeldFolder::HeldFolder(const std::string& path, std::string* why) : path_(path) {
  const int fd = ::open(WithoutTrailingDelimiter(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved first: KindOf makes a system call that may overwrite errno.
    const int error = errno;
    // O_DIRECTORY tells a link by ENOTDIR on Linux, by ELOOP elsewhere.
    const bool link = error == ELOOP || (error == ENOTDIR && KindOf(path) == PathKind::kLink);
    Tell(why, link ? kRefusedLink : error == ENOTDIR ? kRefusedNotFolder : std::strerror(error));
    return;
  }
  fd_ = fd;
}

HeldFolder::~HeldFolder() { Release(); }

HeldFolder::HeldFolder(HeldFolder&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) { other.fd_ = -1; }

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void HeldFolder::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool HeldFolder::Held() const { return fd_ >= 0; }

bool HeldFolder::StillAt(std::string* why) const {
  if (fd_ < 0) {
    Tell(why, kRefusedReplaced);
    return false;
  }
  struct stat held {};
  struct stat named {};
  if (::fstat(fd_, &held) != 0 || ::lstat(WithoutTrailingDelimiter(path_).c_str(), &named) != 0 ||
      !S_ISDIR(named.st_mode) || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    Tell(why, kRefusedReplaced);
    return false;
  }
  return true;
}

std::string HeldFolder::ReachedAs() const {
  if (fd_ < 0) return path_;
  // The process number, not "self", keeps the path's meaning in another process: 812 and
  // descriptor 5 give "/proc/812/fd/5/".
  const std::string reached = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_) + "/";
  struct stat held {};
  struct stat through {};
  // Where /proc is missing (not Linux, not mounted) the name is all there is.
  if (::fstat(fd_, &held) != 0 || ::stat(reached.c_str(), &through) != 0 || through.st_dev != held.st_dev ||
      through.st_ino != held.st_ino) {
    return path_;
  }
  return reached;
}

// Pinning here is one check at construction; it locks nothing.
HeldFolder::NamePin::NamePin(const HeldFolder& folder) : pinned_(folder.StillAt()) {}

HeldFolder::NamePin::~NamePin() = default;

}  // namespace platform

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/open_file_size.h"
#include "platform/own_files.h"
#include "platform/posix/last_error_posix.h"

namespace platform {
namespace {

// "<path>/" names what a link leads to even under O_NOFOLLOW: the name is taken without it.
std::string WithoutTrailingDelimiter(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

PathKind KindOfMode(mode_t mode) {
  if (S_ISLNK(mode)) return PathKind::kLink;
  if (S_ISREG(mode)) return PathKind::kRegular;
  if (S_ISDIR(mode)) return PathKind::kFolder;
  return PathKind::kOther;
}

void Tell(std::string* why, const std::string& reason) {
  if (why != nullptr) *why = reason;
}

void TellErrno(std::string* why, int error) {
  posix::RecordErrno(error);
  if (error == ELOOP) return Tell(why, kRefusedLink);
  // A FIFO without a reader, opened for writing without waiting for one.
  if (error == ENXIO || error == EISDIR) return Tell(why, kRefusedNotRegular);
  Tell(why, std::strerror(error));
}

// Renames without replacing what bears the new name: errno EEXIST when something does.
bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // A system or file system without the flag: the new name is looked at first.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return errno == ENOENT && ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::string MoveAside(const std::string& path, std::string* why) {
  const std::string name = WithoutTrailingDelimiter(path);
  for (unsigned attempt = 1; attempt <= kMoveAsideTries; ++attempt) {
    const std::string aside = PlantedAsideName(name, attempt);
    // rename() renames a link itself, never what it leads to.
    if (RenameWithoutReplacing(name, aside)) return aside;
    if (errno != EEXIST && errno != ENOTEMPTY) {
      TellErrno(why, errno);
      return {};
    }
  }
  posix::RecordErrno(EEXIST);
  Tell(why, "no free name was found beside it");
  return {};
}

bool HasSecondName(const std::string& path) {
  struct stat st {};
  return ::lstat(WithoutTrailingDelimiter(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

bool HasSecondName(const OwnedFile& file) {
  struct stat st {};
  return file && ::fstat(::fileno(file.get()), &st) == 0 && st.st_nlink > 1;
}

PathKind KindOf(const std::string& path) {
  struct stat st {};
  if (::lstat(WithoutTrailingDelimiter(path).c_str(), &st) == 0) return KindOfMode(st.st_mode);
  return errno == ENOENT || errno == ENOTDIR ? PathKind::kMissing : PathKind::kOther;
}

OwnedFile OpenOwnFile(const std::string& path, OwnOpen how, std::string* why) {
  // Not blocking: a FIFO opens at once, to be refused below, instead of waiting for its other end.
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  const char* mode = "rb";
  switch (how) {
    case OwnOpen::kRead:
      flags |= O_RDONLY;
      break;
    case OwnOpen::kWrite:
      flags |= O_WRONLY | O_CREAT;
      mode = "wb";
      break;
    case OwnOpen::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      mode = "ab";
      break;
    case OwnOpen::kUpdate:
      flags |= O_RDWR;
      mode = "r+b";
      break;
  }
  const int fd = ::open(WithoutTrailingDelimiter(path).c_str(), flags, 0600);
  if (fd < 0) {
    TellErrno(why, errno);
    return OwnedFile();
  }
  const auto refuse = [&](const char* reason, int error) {
    ::close(fd);
    posix::RecordErrno(error);
    Tell(why, reason);
    return OwnedFile();
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(std::strerror(errno), errno);
  if (!S_ISREG(st.st_mode)) return refuse(kRefusedNotRegular, EINVAL);
  if (how != OwnOpen::kRead && st.st_nlink > 1) return refuse(kRefusedSecondName, EMLINK);
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return refuse(std::strerror(errno), errno);
  if (how == OwnOpen::kWrite && ::ftruncate(fd, 0) != 0) return refuse(std::strerror(errno), errno);
  std::FILE* stream = ::fdopen(fd, mode);
  if (stream == nullptr) return refuse(std::strerror(errno), errno);
  return OwnedFile(stream);
}

bool CutOwnFile(const OwnedFile& file, std::uint64_t size) {
  return file && std::fflush(file.get()) == 0 && ::ftruncate(::fileno(file.get()), static_cast<off_t>(size)) == 0;
}

bool SizeOfOpenFile(std::FILE* file, std::uint64_t& size) {
  struct stat st {};
  if (::fstat(::fileno(file), &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool NoLinkBelow(const std::string& root, const std::string& path) {
  if (root.empty() || root.back() != '/' || path.size() <= root.size() || path.compare(0, root.size(), root) != 0) {
    return false;
  }
  const std::string below = WithoutTrailingDelimiter(path);
  for (std::size_t end = root.size(); end < below.size();) {
    std::size_t next = below.find('/', end);
    if (next == std::string::npos) next = below.size();
    if (next == end) {  // "a//b": the empty component names nothing new
      ++end;
      continue;
    }
    const std::string component = below.substr(end, next - end);
    if (component == "..") return false;
    struct stat st {};
    if (::lstat(below.substr(0, next).c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return false;
    if (next < below.size() && !S_ISDIR(st.st_mode)) return false;
    end = next + 1;
  }
  return true;
}

std::string WhereFolderLeads(const std::string& folder) {
  char* const resolved = ::realpath(WithoutTrailingDelimiter(folder).c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string where(resolved);
  std::free(resolved);
  return where;
}

bool MakeOwnFolder(const std::string& path, std::string* why) {
  const std::string name = WithoutTrailingDelimiter(path);
  if (::mkdir(name.c_str(), 0700) != 0 && errno != EEXIST) {
    TellErrno(why, errno);
    return false;
  }
  // Whatever bears the name now is judged by what it is, opened without following it.
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) {
      Tell(why, kRefusedLink);
    } else if (errno == ENOTDIR) {
      Tell(why, KindOf(name) == PathKind::kLink ? kRefusedLink : kRefusedNotFolder);
    } else {
      TellErrno(why, errno);
    }
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  // Another account's folder is taken over where the system lets us (as root), else left alone
  // with its mode set: what it holds is checked file by file all the same.
  if (ok && st.st_uid != ::geteuid() && ::geteuid() == 0) (void)::fchown(fd, 0, 0);
  if (ok && (st.st_mode & 07777) != 0700) ok = ::fchmod(fd, 0700) == 0;
  if (!ok) TellErrno(why, errno);
  ::close(fd);
  return ok;
}

}  // namespace platform

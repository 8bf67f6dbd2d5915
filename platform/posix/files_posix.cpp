#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_placement.h"
#include "platform/files.h"
#include "platform/posix/last_error_posix.h"
#include "platform/temporary_name.h"

namespace platform {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A temporary file beside its destination; removed unless it took the destination's place.
// Where no file bears the destination's name yet, the file is made without a name and given the
// destination's at the end: one entry made in the folder instead of a temporary one made, renamed
// and removed, which is most of what a first backup of many small files costs the file system.
// A half-written file still never bears the name, and one left by a killed run is no file at all.
class TemporaryBeside {
 public:
  explicit TemporaryBeside(const std::string& destination) {
    const std::size_t last = destination.find_last_of('/');
    folder_ = last == std::string::npos ? std::string() : destination.substr(0, last + 1);
    struct stat st {};
    if (::lstat(destination.c_str(), &st) != 0 && errno == ENOENT && ::access("/proc/self/fd", X_OK) == 0) {
      fd_ = ::open(folder_.empty() ? "." : folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      if (fd_ >= 0) return;
    }
    NameNew();
  }
  ~TemporaryBeside() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryBeside(const TemporaryBeside&) = delete;
  TemporaryBeside& operator=(const TemporaryBeside&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Closes the file and puts it in the destination's place.
  bool Commit(const std::string& destination) {
    if (path_.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        if (Close()) return true;
        // The name was free before: a copy whose writing failed must not keep it.
        const int error = errno;
        ::unlink(destination.c_str());
        errno = error;
        return false;
      }
      // A file took the name meanwhile: the copy replaces it by a rename after all.
      if (errno != EEXIST || !LinkUnderTemporaryName(self)) return false;
    }
    if (!Close()) return false;
    if (::rename(path_.c_str(), destination.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  std::string Template() const {
    return folder_ + kTemporaryPrefix + std::string(kTemporaryUniqueLength, 'X') + kTemporarySuffix;
  }
  void NameNew() {
    path_ = Template();
    fd_ = ::mkostemps(path_.data(), static_cast<int>(std::string_view(kTemporarySuffix).size()), O_CLOEXEC);
    if (fd_ < 0) path_.clear();
  }
  // Gives the nameless file a free temporary name: one found by making a file and removing it.
  bool LinkUnderTemporaryName(const std::string& self) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::string name = Template();
      const int probe =
          ::mkostemps(name.data(), static_cast<int>(std::string_view(kTemporarySuffix).size()), O_CLOEXEC);
      if (probe < 0) return false;
      ::close(probe);
      ::unlink(name.c_str());
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        path_ = std::move(name);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

  std::string folder_;
  std::string path_;  // empty while the file has no name
  int fd_ = -1;
};

bool Failed() {
  posix::RecordErrno(errno);
  return false;
}

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the rest of the source, from its position on, to the destination's position. The
// system copies between the files itself where it can, sparing a trip through a buffer of ours
// (and the filling of one per file); between file systems, or for files it will not copy so,
// the bytes go through a buffer after all. False with errno set on failure.
bool CopyContents(int from, int to, const std::function<void()>& after_each_step) {
  constexpr std::size_t kMost = kCopyStepBytes;
  bool copied_any = false;
  while (true) {
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, kMost, 0);
    if (n > 0) {
      copied_any = true;
      if (after_each_step) after_each_step();
      continue;
    }
    // Nothing at the very start may also mean a file that reports no size (one under /proc, where
    // the system copies across file systems): a read tells.
    if (n == 0 && copied_any) return true;
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF) return false;
    break;
  }
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlock);
  while (true) {
    const ssize_t n = ::read(from, block.get(), kBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!WriteAll(to, block.get(), static_cast<std::size_t>(n))) return false;
    if (after_each_step) after_each_step();
  }
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
struct FreeCloser {
  void operator()(char* p) const { ::free(p); }
};

bool IsFolder(int dir_fd, const char* name) {
  struct stat st {};
  return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The canonical form of a path, empty when it cannot be resolved.
std::string Canonical(const std::string& path) {
  std::unique_ptr<char, FreeCloser> real(::realpath(path.c_str(), nullptr));
  return real ? std::string(real.get()) : std::string();
}

struct Walk {
  std::string root;  // canonical, ends with "/"
  bool every_link;
  std::vector<FolderFiles>* out;
  std::vector<std::string>* unreadable;  // may be null

  // Each folder is opened relative to its parent's descriptor: the system resolves one name, not
  // the whole path again, and a folder swapped for a link meanwhile is not followed.
  void Folder(int parent_fd, const char* name_in_parent, const std::string& folder) {
    const int fd = ::openat(parent_fd, name_in_parent, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (unreadable != nullptr && errno != ENOENT) unreadable->push_back(folder);
      return;
    }
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
      ::close(fd);
      return;
    }
    std::vector<std::string> files;
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(dir.get())) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      if (type == DT_DIR) {
        folders.emplace_back(name);
      } else if (type != DT_LNK) {
        files.emplace_back(name);
      } else if (every_link) {
        files.emplace_back(name);
      } else if (!IsFolder(::dirfd(dir.get()), name)) {
        // A link is listed only when it stays inside the tree: what the tree names must not
        // reach files elsewhere on the machine.
        const std::string target = Canonical(folder + name);
        struct stat st {};
        if (target.starts_with(root) && ::stat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
          files.emplace_back(name);
        }
      }
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    if (!files.empty()) out->push_back(FolderFiles{folder, std::move(files)});
    for (const std::string& name : folders) Folder(::dirfd(dir.get()), name.c_str(), folder + name + "/");
  }
};

}  // namespace

std::string RunningProgramPath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

bool CreateFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return true;
  posix::RecordErrno(errno);
  return false;
}

OwnedFile OpenFile(const std::string& path, const char* mode) {
  OwnedFile file(std::fopen(path.c_str(), mode));
  if (!file) posix::RecordErrno(errno);
  return file;
}

bool ReadableByOthers(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

OtherWriters WhoElseMayChange(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return OtherWriters::kNone;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return OtherWriters::kGroupOrOthers;
  // Root may change any file anyway, so its own files are no one else's.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return OtherWriters::kAnotherOwner;
  return OtherWriters::kNone;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  return Failed();
}

// Copies `from` to a temporary beside `to` and puts it in `to`'s place, with the source's mode bits
// and, when keep_owner, the owner of the file that bore the name (best effort: only root may give a
// file away); with flush, written to the disk before it takes the name. False with the error
// recorded on failure.
bool CopyBeside(const std::string& from, const std::string& to, bool keep_owner,
                const std::function<void()>& after_each_step, bool flush = false,
                SourceLinks links = SourceLinks::kFollow) {
  // Not blocking when refusing: a FIFO put at the name opens at once and is refused below.
  const int no_link = links == SourceLinks::kRefuse ? O_NOFOLLOW | O_NONBLOCK : 0;
  Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | no_link));
  if (!source.ok()) return Failed();
  struct stat st {};
  if (::fstat(source.get(), &st) != 0) return Failed();
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return Failed();
  }
  if (links == SourceLinks::kRefuse && !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return Failed();
  }
  TemporaryBeside copy(to);
  if (!copy.ok()) return Failed();
  if (::fchmod(copy.fd(), st.st_mode & 07777) != 0) return Failed();
  if (keep_owner) {
    struct stat installed {};
    if (::stat(to.c_str(), &installed) == 0) (void)::fchown(copy.fd(), installed.st_uid, installed.st_gid);
  }
  if (!CopyContents(source.get(), copy.fd(), after_each_step)) return Failed();
  if (flush && ::fsync(copy.fd()) != 0) return Failed();
  if (!copy.Commit(to)) return Failed();
  return true;
}

bool CopyFileReplacing(const std::string& from, const std::string& to, const std::function<void()>& after_each_step,
                       SourceLinks links) {
  // A power cut after the rename must find the whole copy (a backup copy above all), not an empty
  // file under the name the earlier copy had.
  return CopyBeside(from, to, false, after_each_step, true, links);
}

bool WriteProgramFile(const std::string& path, std::string_view bytes) {
  TemporaryBeside file(path);
  if (!file.ok()) return Failed();
  if (::fchmod(file.fd(), 0755) != 0) return Failed();
  if (!WriteAll(file.fd(), bytes.data(), bytes.size())) return Failed();
  if (!file.Commit(path)) return Failed();
  return true;
}

Placement PlaceCopy(const std::string& from, const std::string& to, const std::string&,
                    const std::function<void()>& after_each_step) {
  // A file in use is no obstacle here: the rename gives the new version the name while a running
  // program keeps the old one. The installed file's owner stays.
  // Not flushed one by one: until the journal says every file is in place, a power cut gives
  // every file its kept version back, and before it says so FlushVolume writes them all at once.
  return CopyBeside(from, to, true, after_each_step) ? Placement::kPlaced : Placement::kFailed;
}

Placement PlaceByRename(const std::string& from, const std::string& to, const std::string&) {
  if (::rename(from.c_str(), to.c_str()) == 0) return Placement::kPlaced;
  if (errno != EXDEV) {
    Failed();
    return Placement::kFailed;
  }
  // The destination lies on another file system (a sub-folder that is a link or a mount point):
  // the bytes go, copied beside it and written to the disk before they take its name, with the
  // installed file's owner; the source goes once they have.
  if (!CopyBeside(from, to, true, {}, true)) return Placement::kFailed;
  ::unlink(from.c_str());
  return Placement::kPlaced;
}

bool MakeHardLink(const std::string& existing, const std::string& link) {
  if (::link(existing.c_str(), link.c_str()) == 0) return true;
  return Failed();
}

bool FlushFile(const std::string& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.ok() || ::fsync(file.get()) != 0) return Failed();
  return true;
}

bool FlushVolume(const std::string& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok() || ::syncfs(dir.get()) != 0) return Failed();
  return true;
}

bool FlushFolder(const std::string& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok() || ::fsync(dir.get()) != 0) return Failed();
  return true;
}

bool RemoveEmptyFolder(const std::string& folder) {
  if (::rmdir(folder.c_str()) == 0) return true;
  return Failed();
}

bool DeleteAtRestart(const std::string&) { return false; }

bool IsReadOnly(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::vector<FolderFiles> ListFilesByFolder(const std::string& folder, bool every_link,
                                           std::vector<std::string>* unreadable_folders) {
  std::vector<FolderFiles> out;
  std::string start = folder;
  if (!start.ends_with('/')) start += '/';
  std::string root = Canonical(start);
  if (root.empty()) return out;
  if (!root.ends_with('/')) root += '/';
  Walk walk{root, every_link, &out, unreadable_folders};
  // Opened by its name without the trailing delimiter: "<link>/" leads through a link even under
  // O_NOFOLLOW, and a start folder that is a link is never entered, as no folder below it is.
  std::string name = start;
  while (name.size() > 1 && name.ends_with('/')) name.pop_back();
  walk.Folder(AT_FDCWD, name.c_str(), start);
  return out;
}

std::vector<std::string> ListFilesBelow(const std::string& folder, bool every_link,
                                        std::vector<std::string>* unreadable_folders) {
  std::vector<std::string> out;
  for (const FolderFiles& listed : ListFilesByFolder(folder, every_link, unreadable_folders)) {
    for (const std::string& name : listed.names) out.push_back(listed.folder + name);
  }
  return out;
}

}  // namespace platform

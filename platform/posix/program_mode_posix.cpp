#include "platform/program_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

bool StartsAsProgram(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  char start[4] = {};
  const ssize_t n = ::read(fd, start, sizeof start);
  ::close(fd);
  constexpr char kElfMagic[4] = {'\x7f', 'E', 'L', 'F'};
  return (n == 4 && std::memcmp(start, kElfMagic, 4) == 0) || (n >= 2 && start[0] == '#' && start[1] == '!');
}

}  // namespace

void GiveProgramMode(const std::string& file, const std::string& like) {
  struct stat model {};
  mode_t mode = 0644;
  if (::lstat(like.c_str(), &model) == 0 && S_ISREG(model.st_mode)) {
    mode = model.st_mode & 0777;
  } else if (StartsAsProgram(file)) {
    mode = 0755;
  }
  ::chmod(file.c_str(), mode);
}

}  // namespace platform

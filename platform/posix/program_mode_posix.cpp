#include "platform/program_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

// The process's umask, read where the system tells it without a change: setting it, even for an
// instant, would give a file another thread makes meanwhile other bits. Where it cannot be read
// that way, it is set to the strictest value for that instant.
mode_t CurrentUmask() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char status[4096];
    const ssize_t n = ::read(fd, status, sizeof status - 1);
    ::close(fd);
    if (n > 0) {
      status[n] = '\0';
      if (const char* line = std::strstr(status, "\nUmask:\t")) {
        mode_t mask = 0;
        for (const char* c = line + 8; *c >= '0' && *c <= '7'; ++c) mask = mask * 8 + static_cast<mode_t>(*c - '0');
        return mask & 0777;
      }
    }
  }
  const mode_t mask = ::umask(0777);
  ::umask(mask);
  return mask & 0777;
}

}  // namespace

bool GiveExtractedMode(std::FILE* file, unsigned mode) {
  return file != nullptr && std::fflush(file) == 0 &&
         ::fchmod(::fileno(file), static_cast<mode_t>(mode & 0777) & ~CurrentUmask()) == 0;
}

bool GiveExtractedFolderMode(const std::string& folder, unsigned mode) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool given = ::fchmod(fd, static_cast<mode_t>((mode | 0700) & 0777) & ~CurrentUmask()) == 0;
  ::close(fd);
  return given;
}

}  // namespace platform

#include <sys/stat.h>

#include "platform/file_access.h"

namespace platform {

bool RestrictToAdministrators(const std::string& path) { return chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0; }

}  // namespace platform

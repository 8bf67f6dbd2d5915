#include "platform/resources.h"

namespace platform {

// Executables built on POSIX carry no resource section; the embedded files are added to this
// lookup when an executable is given some.
std::optional<std::string_view> FindEmbeddedResource(const std::string&) { return std::nullopt; }

}  // namespace platform

#include "platform/resources.h"

// Set by the carried-files object (resources/carried_7zip.S.in) in the executables that link it;
// elsewhere the weak references stay null and nothing is found.
extern "C" {
extern const char vexa_resource_7zexe_begin[] __attribute__((weak));
extern const char vexa_resource_7zexe_end[] __attribute__((weak));
}

namespace platform {

std::optional<std::string_view> FindEmbeddedResource(const std::string& name) {
  if (name == "7ZEXE" && vexa_resource_7zexe_begin != nullptr && vexa_resource_7zexe_end != nullptr) {
    return std::string_view(vexa_resource_7zexe_begin,
                            static_cast<std::size_t>(vexa_resource_7zexe_end - vexa_resource_7zexe_begin));
  }
  return std::nullopt;
}

}  // namespace platform

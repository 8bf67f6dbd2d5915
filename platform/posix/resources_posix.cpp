#include "platform/resources.h"

// Set by the carried-files object (resources/carried_7zip.S.in) in the executables that link it;
// elsewhere the weak references stay null and nothing is found.
extern "C" {
extern const char vexa_resource_7zexe_begin[] __attribute__((weak));
extern const char vexa_resource_7zexe_end[] __attribute__((weak));
extern const char vexa_resource_digests_begin[] __attribute__((weak));
extern const char vexa_resource_digests_end[] __attribute__((weak));
extern const char vexa_resource_icon_begin[] __attribute__((weak));
extern const char vexa_resource_icon_end[] __attribute__((weak));
}

namespace platform {

namespace {

std::optional<std::string_view> Between(const char* begin, const char* end) {
  if (begin == nullptr || end == nullptr) return std::nullopt;
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace

std::optional<std::string_view> FindEmbeddedResource(const std::string& name) {
  if (name == "7ZEXE") return Between(vexa_resource_7zexe_begin, vexa_resource_7zexe_end);
  if (name == "CARRIED_SHA256") return Between(vexa_resource_digests_begin, vexa_resource_digests_end);
  if (name == "VEXAICON") return Between(vexa_resource_icon_begin, vexa_resource_icon_end);
  return std::nullopt;
}

}  // namespace platform

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The bytes of a resource carried inside the running executable, by name; nothing when the
// executable carries no resource of that name.
std::optional<std::string_view> FindEmbeddedResource(const std::string& name);

}  // namespace platform

#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The computer's name as the system's own call returns it into a buffer of `buffer_chars`
// characters (the terminating null included); nothing when the call fails, as it does for a
// name that does not fit.
std::optional<std::string> SystemComputerName(std::size_t buffer_chars);

// The value of an environment variable; empty when it is not set.
std::string EnvironmentVariable(const std::string& name);

}  // namespace platform

namespace platform {

// Sets an environment variable of this process (inherited by programs it starts).
void SetEnvironmentValue(const std::string& name, const std::string& value);

}  // namespace platform

#pragma once

namespace remote {

// Shown in the window's caption and carried by every error report.
inline constexpr int kBuildNumber = 1205;

}  // namespace remote

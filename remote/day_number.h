#pragma once

#include <chrono>
#include <string>

#include "platform/clock.h"

namespace remote {

// Days since 30 December 1899 plus the elapsed part of the day, as the collector reads dates:
// at most 15 significant digits, no trailing zeros, a comma before the decimals. Written the same
// whatever the machine's regional settings.
std::string DayNumberText(const platform::LocalDateTime& when);

// The same for a moment on this machine's local clock.
std::string DayNumberText(std::chrono::system_clock::time_point moment);

}  // namespace remote

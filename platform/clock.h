#pragma once

#include <chrono>

namespace platform {

struct LocalDateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Breaks a moment down into the local calendar and clock of this machine.
LocalDateTime ToLocal(std::chrono::system_clock::time_point moment);

}  // namespace platform

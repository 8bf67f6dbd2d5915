#pragma once

#include <ctime>

namespace platform {

// The calendar fields of a moment in this machine's local time (the thread-safe call of each system).
std::tm LocalCalendar(std::time_t moment);

}  // namespace platform

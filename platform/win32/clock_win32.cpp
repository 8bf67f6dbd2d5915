/*
 * Turns a time_t into local calendar fields through Microsoft's localtime_s.
 */
#include "platform/local_calendar.h"

namespace platform {

std::tm LocalCalendar(std::time_t moment) {
  std::tm tm{};
  localtime_s(&tm, &moment);
  return tm;
}

}  // namespace platform

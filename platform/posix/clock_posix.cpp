/*
 * Converts through localtime_r, which fills the caller's own structure, not a shared one.
 */
#include "platform/local_calendar.h"

namespace platform {

std::tm LocalCalendar(std::time_t moment) {
  std::tm tm{};
  localtime_r(&moment, &tm);
  return tm;
}

}  // namespace platform

/*
 * Splits a system-clock moment into local calendar fields: whole seconds go through LocalCalendar,
 * the remainder gives the milliseconds.
 */
#include "platform/clock.h"

#include "platform/local_calendar.h"

namespace platform {

LocalDateTime ToLocal(std::chrono::system_clock::time_point moment) {
  using namespace std::chrono;
  const auto since_epoch = moment.time_since_epoch();
  // Rounding down keeps the remainder within 0 to 999 ms before 1970 too: -0.3 s becomes second -1
  // and 700 ms.
  const auto whole = floor<seconds>(since_epoch);
  const std::tm tm = LocalCalendar(static_cast<std::time_t>(whole.count()));
  LocalDateTime out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.millisecond = static_cast<int>(duration_cast<milliseconds>(since_epoch - whole).count());
  return out;
}

}  // namespace platform

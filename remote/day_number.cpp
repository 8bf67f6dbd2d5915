/*
 * Writes a local date and time as a day count with a fraction; the overload for a moment converts
 * it to local time first.
 */
#include "remote/day_number.h"

#include <charconv>

namespace remote {

std::string DayNumberText(const platform::LocalDateTime& when) {
  using namespace std::chrono;
  const sys_days day = year_month_day{year{when.year}, month{static_cast<unsigned>(when.month)},
                                      std::chrono::day{static_cast<unsigned>(when.day)}};
  const sys_days origin = year_month_day{year{1899}, month{12}, std::chrono::day{30}};
  const double ms_of_day = ((when.hour * 60.0 + when.minute) * 60.0 + when.second) * 1000.0 + when.millisecond;
  // Noon on 1 January 2000 is day 36526 plus 43200000 / 86400000, written "36526,5".
  const double value = static_cast<double>((day - origin).count()) + ms_of_day / 86400000.0;
  char buffer[64];
  // to_chars ignores the locale, so the decimal point is always "." and the loop below can replace
  // it.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, result.ptr);
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text;
}

std::string DayNumberText(std::chrono::system_clock::time_point moment) {
  return DayNumberText(platform::ToLocal(moment));
}

}  // namespace remote

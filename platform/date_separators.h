#pragma once

#include <string>

namespace platform {

// The separators the user's regional settings put between the parts of a date and of a time of
// day: "/" and ":" in the C locale, "." and ":" in German.
struct DateSeparators {
  std::string date = "/";
  std::string time = ":";
};

// Read anew on every call: on Windows from the user's locale (LOCALE_SDATE, LOCALE_STIME), elsewhere
// from the C library's locale that the environment names (LC_ALL, LC_TIME, LANG), without changing
// the program's own locale. A part that cannot be read keeps its default.
DateSeparators UserDateSeparators();

}  // namespace platform

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trust {

struct CalendarDate {
  int year = 0, month = 0, day = 0;
  auto operator<=>(const CalendarDate&) const = default;
};

// What the maker binds to a package in the signature's trusted comment:
// "version=N size=BYTES expires=YYYY-MM-DD", optionally "policy=require"; a delta's also names the
// version it applies to, "from=N". Other words are left to
// later versions and ignored; a word that is missing or malformed leaves its field empty.
struct PackageTerms {
  std::optional<std::int32_t> version;
  std::optional<std::int64_t> size;
  std::optional<CalendarDate> expires;
  bool policy_require = false;
  std::optional<std::int32_t> from;
  // A "from=" word was there, well formed or not: such a signature is a delta's, never a package's.
  bool names_from = false;
};

PackageTerms ParsePackageTerms(const std::string& trusted_comment);

// "YYYY-MM-DD".
std::string DateText(const CalendarDate& date);

}  // namespace trust

/*
 * Reads package terms from the name=value words of a trusted comment, and writes dates back as
 * text. Words are handled one by one in order, and a malformed value empties its field instead of
 * failing the parse, so callers must check that the fields they need are set.
 */
#include "trust/trusted_comment.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace trust {
namespace {

template <typename Number>
std::optional<Number> WholeNumber(const std::string& text) {
  // from_chars accepts a minus sign, so the first character is checked to be a digit: "-5" and ""
  // give nothing.
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  Number value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Numbers too large for the type and trailing characters are refused: "12x" stops before the x.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::optional<CalendarDate> ParseDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = WholeNumber<int>(text.substr(0, 4));
  const auto month = WholeNumber<int>(text.substr(5, 2));
  const auto day = WholeNumber<int>(text.substr(8, 2));
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 29 February passes in 2024 and 2000 but not in 1900.
  const int last = kDays[*month - 1] + (*month == 2 && LeapYear(*year) ? 1 : 0);
  if (*day > last) return std::nullopt;
  return CalendarDate{*year, *month, *day};
}

}  // namespace

PackageTerms ParsePackageTerms(const std::string& trusted_comment) {
  PackageTerms terms;
  std::istringstream words(trusted_comment);
  std::string word;
  while (words >> word) {
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = word.substr(0, eq);
    const std::string value = word.substr(eq + 1);
    if (name == "version") {
      // A repeated word overwrites the earlier one, so "version=5 version=x" leaves the field
      // empty.
      terms.version = WholeNumber<std::int32_t>(value);
    } else if (name == "from") {
      terms.from = WholeNumber<std::int32_t>(value);
      terms.names_from = true;
    } else if (name == "size") {
      terms.size = WholeNumber<std::int64_t>(value);
    } else if (name == "expires") {
      terms.expires = ParseDate(value);
    } else if (name == "policy" && value == "require") {
      terms.policy_require = true;
    }
  }
  return terms;
}

std::string DateText(const CalendarDate& date) {
  char text[16];
  // The remainders limit the width of each number, so the text fits in 16 bytes whatever the date
  // holds.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year % 10000, date.month % 100, date.day % 100);
  return text;
}

}  // namespace trust

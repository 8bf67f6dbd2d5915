/*
 * Turns the text of single settings into checked values. The number parsers read digit by digit,
 * stop the number growing before it can overflow, and note a bad character instead of leaving at
 * once, so that one check at the end raises the SettingsError. The messages quote the value as it
 * was given.
 */
#include "config/setting_values.h"

#include "base/text.h"

namespace config {

std::chrono::milliseconds ParseWaitSeconds(const std::string& key, const std::string& value) {
  long long milliseconds = 0;
  int decimals = -1;  // -1 until the decimal point
  bool digits = false;
  bool valid = !value.empty();
  for (char c : value) {
    if (c == '.' && decimals < 0) {
      decimals = 0;
    } else if (c >= '0' && c <= '9' && decimals < 3 && milliseconds < 1'000'000'000'000LL) {
      // The point is dropped and the digits gather in one integer. The limit above keeps it below
      // ten million million, so the scaling by up to 1000 that follows still fits 64 bits. A
      // fourth decimal or a second point makes the value invalid.
      milliseconds = milliseconds * 10 + (c - '0');
      digits = true;
      if (decimals >= 0) ++decimals;
    } else {
      valid = false;
    }
  }
  // Scales to milliseconds by the decimals not written: "0.5" gathers 5 with one decimal and is
  // multiplied by 10 twice, giving 500; "2" becomes 2000.
  for (int scale = decimals < 0 ? 0 : decimals; scale < 3; ++scale) milliseconds *= 10;
  // The digits flag refuses a lone "."; "0.000" fails for not being above 0.
  if (!valid || !digits || milliseconds <= 0) {
    throw SettingsError("[Waits] " + key + "=" + value + " in " + kSettingsFileName +
                        " is not a number of seconds above 0 (at most three decimals)");
  }
  // A deadline this far off would leave the clock's range and fall due at once.
  if (std::chrono::milliseconds(milliseconds) > kLongestWait) {
    throw SettingsError("[Waits] " + key + "=" + value + " in " + kSettingsFileName + " is more than " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kLongestWait).count()) +
                        " seconds (a day), the longest wait allowed");
  }
  return std::chrono::milliseconds(milliseconds);
}

SignatureMode ParseSignatureMode(const std::string& value) {
  const std::string mode = base::UpperAscii(value);
  if (mode == "OFF") return SignatureMode::kOff;
  if (mode == "WARN") return SignatureMode::kWarn;
  if (mode == "REQUIRE") return SignatureMode::kRequire;
  throw SettingsError("[Signature] Mode must be off, warn or require, not \"" + value + "\"");
}

std::int64_t ParseKiBPerSecond(const std::string& value) {
  std::int64_t kib = 0;
  // Starts true, so an empty value passes the loop and returns 0, no cap.
  bool valid = true;
  for (char c : value) {
    if (c < '0' || c > '9') valid = false;
    // Past the highest the number only has to stay past it, not grow out of range.
    else if (kib <= kMostKiBPerSecond) kib = kib * 10 + (c - '0');
  }
  if (!valid || kib > kMostKiBPerSecond) {
    throw SettingsError("[Remote] MaxKiBPerSecond must be a whole number of KiB per second from 0 (no cap) to " +
                        std::to_string(kMostKiBPerSecond) + ", not \"" + value + "\"");
  }
  return kib;
}

std::vector<std::string> CommaSeparated(const std::string& value) {
  std::vector<std::string> items;
  std::size_t begin = 0;
  // The "<=" lets the text after a final comma be looked at once more; begin then moves past the
  // size and ends the loop. "a, ,b" gives "a" and "b".
  while (begin <= value.size()) {
    std::size_t end = value.find(',', begin);
    if (end == std::string::npos) end = value.size();
    const std::string item = base::Trim(value.substr(begin, end - begin), base::kBlanksAndLineEnds);
    if (!item.empty()) items.push_back(item);
    begin = end + 1;
  }
  return items;
}

}  // namespace config

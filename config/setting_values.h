#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"

namespace config {

// The longest any [Waits] limit may be, and the longest wait made of them (the extraction's).
inline constexpr std::chrono::milliseconds kLongestWait = std::chrono::hours(24);

// A [Waits] limit: a number of seconds above 0 with at most three decimals ("0.5"), so that a test
// can make it short, and at most kLongestWait. Anything else throws SettingsError, whose message
// names the key as given (upper-cased by the INI walk) and the value.
std::chrono::milliseconds ParseWaitSeconds(const std::string& key, const std::string& value);

// "off", "warn" or "require" in any letter case. Anything else throws SettingsError: a mistyped
// mode must not quietly weaken the check.
SignatureMode ParseSignatureMode(const std::string& value);

// The highest [Remote] MaxKiBPerSecond (about a TiB a second): far above any link, and its bytes a
// second still fit every counter.
inline constexpr std::int64_t kMostKiBPerSecond = 1'000'000'000;

// [Remote] MaxKiBPerSecond: empty for no cap, else a whole number of KiB a second from 0 (no cap)
// to kMostKiBPerSecond, digits only. Anything else throws SettingsError: a mistyped cap must
// neither stop the transfers nor quietly leave the link to them.
std::int64_t ParseKiBPerSecond(const std::string& value);

// The items between commas, without their blanks (space, tab, CR, LF); empty items are left out.
std::vector<std::string> CommaSeparated(const std::string& value);

}  // namespace config

#pragma once

#include <chrono>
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

// The items between commas, without their blanks (space, tab, CR, LF); empty items are left out.
std::vector<std::string> CommaSeparated(const std::string& value);

}  // namespace config

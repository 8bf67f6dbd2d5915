// The wait limits of VexaUpdate.ini's [Waits] section.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "config/settings.h"

namespace {

using namespace std::chrono_literals;

// Feeds short ini texts to the parser in memory and compares the waits it returns, or the message
// it throws, with exact values. The first test covers the fallbacks and the accepted spellings;
// the other two probe the lower and upper bounds, each through NetSeconds alone.
TEST(WaitSettingsTest, DefaultsWithoutTheSectionAndEveryKeyReadInSecondsWithFractions) {
  const config::WaitLimits defaults = config::ParseSettings("[Remote]\nUrlDirectory=http://x/\n").waits;
  EXPECT_EQ(defaults.net, 120s);
  EXPECT_EQ(defaults.taskkill, 30s);
  EXPECT_EQ(defaults.service, 60s);
  EXPECT_EQ(defaults.script, 2h);
  EXPECT_EQ(defaults.extraction, 300s);
  EXPECT_EQ(defaults.extraction_per_mib, 2s);

  // Key case, blanks around the equals sign and a missing leading zero do not matter:
  // "taskkillseconds = 7" gives 7s and ".001" gives 1ms.
  const config::WaitLimits set = config::ParseSettings(
                                     "[Waits]\r\nNetSeconds=0.5\r\ntaskkillseconds = 7\r\nServiceSeconds=1.25\r\n"
                                     "ScriptSeconds=36000\r\nExtractionSeconds=10\r\nExtractionSecondsPerMiB=.001\r\n")
                                     .waits;
  EXPECT_EQ(set.net, 500ms);
  EXPECT_EQ(set.taskkill, 7s);
  EXPECT_EQ(set.service, 1250ms);
  EXPECT_EQ(set.script, 10h);
  EXPECT_EQ(set.extraction, 10s);
  EXPECT_EQ(set.extraction_per_mib, 1ms);
}

TEST(WaitSettingsTest, ALimitThatIsNotSecondsAboveZeroIsRefusedByName) {
  // "0.0001" is above zero but shorter than a millisecond, so it is refused, while .001 passes in
  // the test above.
  for (const char* value : {"", "0", "0.0001", "-5", "abc", "1,5", "2 h", "1.2.3"}) {
    try {
      config::ParseSettings(std::string("[Waits]\nNetSeconds=") + value + "\n");
      ADD_FAILURE() << "accepted \"" << value << "\"";
    } catch (const config::SettingsError& e) {
      // The message spells the key in capitals, although the text wrote NetSeconds.
      EXPECT_NE(std::string(e.what()).find("[Waits] NETSECONDS="), std::string::npos) << e.what();
    }
  }
}

// A limit so long that its deadline would leave the clock's range (and fall due at once) is refused;
// a day is the longest.
TEST(WaitSettingsTest, ALimitLongerThanADayIsRefusedByName) {
  EXPECT_EQ(config::ParseSettings("[Waits]\nNetSeconds=86400\n").waits.net, 24h);
  // The first value is one millisecond over the day, so the fraction must count in the comparison.
  for (const char* value : {"86400.001", "86401", "9223372036854", "999999999999"}) {
    try {
      config::ParseSettings(std::string("[Waits]\nNetSeconds=") + value + "\n");
      ADD_FAILURE() << "accepted \"" << value << "\"";
    } catch (const config::SettingsError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("[Waits] NETSECONDS=") + value +
                                           " in VexaUpdate.ini is more than 86400 seconds (a day), the longest "
                                           "wait allowed");
    }
  }
}

}  // namespace

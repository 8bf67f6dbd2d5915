// [Remote] MaxKiBPerSecond, the cap on the update's transfers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "config/settings.h"

namespace {

// A value as written in the file, blanks included, and the cap it must give.
struct CapCase {
  const char* value;
  std::int64_t kib;
};

TEST(TransferCapSettingsTest, AbsentEmptyOrZeroIsNoCapAndAWholeNumberIsKiBPerSecond) {
  EXPECT_EQ(config::ParseSettings("[Remote]\nUrlDirectory=http://x/\n").max_kib_per_second, 0);
  // Unlike the 0 or 1 switches, an empty value is accepted here and means no cap. Leading zeros do
  // not make a number octal, so "0010" is 10, and 1000000000 is the highest value allowed.
  for (const CapCase& c : {CapCase{"", 0}, CapCase{"0", 0}, CapCase{"500", 500}, CapCase{" 256 ", 256},
                           CapCase{"0010", 10}, CapCase{"1000000000", 1'000'000'000}}) {
    EXPECT_EQ(config::ParseSettings(std::string("[remote]\r\nmaxkibpersecond=") + c.value + "\r\n").max_kib_per_second,
              c.kib)
        << c.value;
  }
  // Another section's key of that name is not the cap.
  EXPECT_EQ(config::ParseSettings("[Waits]\nMaxKiBPerSecond=5\n").max_kib_per_second, 0);
}

TEST(TransferCapSettingsTest, ANonNumberANegativeOrATooLargeCapIsRefusedByName) {
  // 1000000001 is one above the limit, and the last value does not even fit in 64 bits, so it has
  // to be refused and not wrapped or cut. Signs, fractions, exponents, hex and trailing units are
  // refused as well, even where the text starts with valid digits.
  for (const char* value :
       {"-1", "+5", "abc", "1.5", "1,5", "500 KiB", "5e3", "0x10", "1000000001", "99999999999999999999999"}) {
    try {
      config::ParseSettings(std::string("[Remote]\nMaxKiBPerSecond=") + value + "\n");
      ADD_FAILURE() << "accepted \"" << value << "\"";
    } catch (const config::SettingsError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("[Remote] MaxKiBPerSecond must be a whole number of KiB per second from 0 (no cap) to "
                            "1000000000, not \"") +
                    value + "\"");
    }
  }
}

}  // namespace

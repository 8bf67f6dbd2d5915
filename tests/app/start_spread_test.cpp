// The wait before a spread run: how it is drawn and announced.
#include "app/start_spread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <set>
#include <sstream>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A moment of the local calendar (the tests run in a zone away from UTC).
std::chrono::system_clock::time_point Local(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so 2026 and 12 are stored as 126 and 11.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Leaves it to mktime to find whether summer time applies on that date; the 0 from tm{} would
  // claim standard time and could move the result by an hour.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

struct AnnouncementCase {
  // Becomes the suffix of the test's name, so it must be unique in the list and hold only letters,
  // digits and underscores.
  const char* name;
  milliseconds wait;
  const char* text;
};

class SpreadAnnouncementTest : public ::testing::TestWithParam<AnnouncementCase> {};

TEST_P(SpreadAnnouncementTest, SaysTheWaitAndTheLocalStartTime) {
  EXPECT_EQ(app::SpreadAnnouncement(GetParam().wait, Local(2026, 12, 18, 2, 40, 30)), GetParam().text);
}

// Each start time is 02:40:30 plus the wait: 11'232'000 ms is 11232 s, or 3 h 07 min 12 s, which
// gives 05:47:42.
INSTANTIATE_TEST_SUITE_P(
    Waits, SpreadAnnouncementTest,
    ::testing::Values(
        AnnouncementCase{"None", milliseconds(0), "Aguardando 0 s antes de começar (início às 02:40:30)"},
        AnnouncementCase{"Seconds", milliseconds(37'000), "Aguardando 37 s antes de começar (início às 02:41:07)"},
        AnnouncementCase{"RoundedSeconds", milliseconds(1'499), "Aguardando 1 s antes de começar (início às 02:40:31)"},
        AnnouncementCase{"Minutes", milliseconds(725'000),
                         "Aguardando 12 min 05 s antes de começar (início às 02:52:35)"},
        AnnouncementCase{"Hours", milliseconds(11'232'000),
                         "Aguardando 3 h 07 min 12 s antes de começar (início às 05:47:42)"},
        // A day's spread may start tomorrow: the date says which day.
        AnnouncementCase{"NextDay", milliseconds(86'400'000),
                         "Aguardando 24 h 00 min 00 s antes de começar (início às 02:40:30 de "
                         "19/12/2026)"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(StartSpreadTest, MinutesAreDecimalFromZeroToADay) {
  EXPECT_EQ(app::ParseSpreadMinutes("0"), milliseconds(0));
  EXPECT_EQ(app::ParseSpreadMinutes("0.02"), milliseconds(1'200));
  EXPECT_EQ(app::ParseSpreadMinutes("0.0001"), milliseconds(6));
  EXPECT_EQ(app::ParseSpreadMinutes("007.5"), milliseconds(450'000));
  EXPECT_EQ(app::ParseSpreadMinutes("1440"), milliseconds(86'400'000));
  EXPECT_EQ(app::ParseSpreadMinutes("1440.000"), milliseconds(86'400'000));
  // "1440.0001" is just 6 ms over the day, and "-0" is refused although its value is zero. The
  // last entry is a digit outside ASCII.
  for (const char* wrong : {"", ".", "1440.0001", "2000", "-0", "1.2.3", "1 ", "inf", "0x10", "١"}) {
    EXPECT_FALSE(app::ParseSpreadMinutes(wrong)) << wrong;
  }
}

TEST(StartSpreadTest, TheWaitIsDrawnWithinTheSpreadAndVaries) {
  EXPECT_EQ(app::DrawSpreadWait(milliseconds(0)), milliseconds(0));
  std::set<long long> drawn;
  for (int i = 0; i < 200; ++i) {
    const milliseconds wait = app::DrawSpreadWait(seconds(60));
    EXPECT_GE(wait, milliseconds(0));
    EXPECT_LE(wait, seconds(60));
    drawn.insert(wait.count());
  }
  // A draw in whole seconds could give at most 61 different waits and would fail here; among some
  // 60'000 millisecond values, 200 draws rarely repeat.
  EXPECT_GT(drawn.size(), 150u) << "not one wait for the whole fleet";
}

TEST(StartSpreadTest, ANoneWaitAnnouncesOneLineAndReturns) {
  std::ostringstream out;
  app::WaitSpread(milliseconds(0), out);
  // The start time comes from the running clock, so only the text around it can be compared.
  EXPECT_TRUE(out.str().starts_with("Aguardando 0 s antes de começar (início às ")) << out.str();
  EXPECT_TRUE(out.str().ends_with(")\n")) << out.str();
  // The first line end is also the last character, hence exactly one line.
  EXPECT_EQ(out.str().find('\n'), out.str().size() - 1);
}

}  // namespace

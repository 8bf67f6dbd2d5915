/*
 * Turns a spread in minutes into a random delay before a run. The parser yields milliseconds, and
 * WaitSpread draws one wait from them, announces it and sleeps for it. The wait is drawn just
 * once, so the announced start and the sleep agree.
 */
#include "app/start_spread.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

#include "platform/clock.h"

namespace app {
namespace {

// "37 s", "12 min 05 s", "3 h 07 min 12 s".
std::string WaitText(std::chrono::milliseconds wait) {
  // Rounded before the unit is chosen, so "60 s" can't appear: 59,499 ms gives "59 s", 59,500 ms
  // gives "1 min 00 s".
  const long long total = (wait.count() + 500) / 1000;
  char text[48];
  if (total < 60) {
    std::snprintf(text, sizeof text, "%lld s", total);
  } else if (total < 3600) {
    std::snprintf(text, sizeof text, "%lld min %02lld s", total / 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld h %02lld min %02lld s", total / 3600, total / 60 % 60, total % 60);
  }
  return text;
}

}  // namespace

std::optional<std::chrono::milliseconds> ParseSpreadMinutes(const std::string& text) {
  long long whole = 0;
  double fraction = 0;
  double scale = 1;
  bool point = false;
  bool digits_before = false;
  bool digits_after = false;
  for (char c : text) {
    // A second point matches no branch but the last, which rejects the text.
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9' && !point) {
      // Past the longest the number only has to stay past it.
      if (whole <= kMostSpreadMinutes) whole = whole * 10 + (c - '0');
      digits_before = true;
    } else if (c >= '0' && c <= '9') {
      // Each digit after the point weighs a tenth of the one before: "0.25" adds 2 * 0.1 and 5 *
      // 0.01, which makes 15,000 ms.
      scale /= 10;
      fraction += (c - '0') * scale;
      digits_after = true;
    } else {
      return std::nullopt;
    }
  }
  // Turns away empty text, ".5" and "5.".
  if (!digits_before || (point && !digits_after)) return std::nullopt;
  const double minutes = static_cast<double>(whole) + fraction;
  if (minutes > kMostSpreadMinutes) return std::nullopt;
  // Rounded, not cut, because sums of decimal fractions are inexact in binary and could fall just
  // under a whole millisecond.
  return std::chrono::milliseconds(std::llround(minutes * 60'000));
}

std::string SpreadAnnouncement(std::chrono::milliseconds wait, std::chrono::system_clock::time_point now) {
  const platform::LocalDateTime today = platform::ToLocal(now);
  const platform::LocalDateTime start = platform::ToLocal(now + wait);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", start.hour, start.minute, start.second);
  std::string text = "Aguardando " + WaitText(wait) + " antes de começar (início às " + clock;
  // Both times are already local, so the days compared are the user's own: 23:50 plus 20 minutes
  // adds the date.
  if (start.year != today.year || start.month != today.month || start.day != today.day) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", start.day, start.month, start.year);
    text += std::string(" de ") + date;
  }
  return text + ")";
}

std::chrono::milliseconds DrawSpreadWait(std::chrono::milliseconds spread) {
  // The distribution below needs its lower bound not to exceed its upper one, so a negative spread
  // must not reach it.
  if (spread.count() <= 0) return std::chrono::milliseconds(0);
  // Seeded from the system on every machine, so that a fleet's tasks started in the same second
  // draw different waits.
  std::random_device seed;
  std::mt19937_64 draw((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  std::uniform_int_distribution<long long> wait(0, spread.count());
  return std::chrono::milliseconds(wait(draw));
}

void WaitSpread(std::chrono::milliseconds spread, std::ostream& out) {
  const std::chrono::milliseconds wait = DrawSpreadWait(spread);
  // std::endl flushes, so the line shows before the sleep and not after it.
  out << SpreadAnnouncement(wait, std::chrono::system_clock::now()) << std::endl;
  std::this_thread::sleep_for(wait);
}

}  // namespace app

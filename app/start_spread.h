#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

namespace app {

// The longest --spread: a day. A nightly task that waits longer would meet its next night.
inline constexpr int kMostSpreadMinutes = 1440;

// --spread's MINUTES: a decimal number from 0 to kMostSpreadMinutes, digits with at most one point
// ("15", "0.5"), as milliseconds; nothing for any other text (a sign, a comma, an exponent, blanks).
std::optional<std::chrono::milliseconds> ParseSpreadMinutes(const std::string& text);

// The line that announces the wait before a spread run starts, with the wait rounded to seconds
// and the local time the run is to start at: "Aguardando 37 s antes de começar (início às
// 02:41:07)". A start on another day than `now` names its date too ("... às 00:12:09 de 19/12/2026").
std::string SpreadAnnouncement(std::chrono::milliseconds wait, std::chrono::system_clock::time_point now);

// A wait drawn uniformly from 0 to `spread`, both included, to the millisecond.
std::chrono::milliseconds DrawSpreadWait(std::chrono::milliseconds spread);

// Announces a wait drawn for `spread` on `out` and waits it out. Nothing is written or held but the
// line: a request to end the program (Ctrl+C, SIGTERM) ends it as it would end the rest of a run
// without a window.
void WaitSpread(std::chrono::milliseconds spread, std::ostream& out);

}  // namespace app

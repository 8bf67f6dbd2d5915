#include "engine/run_log.h"

#include <cstdio>

#include "base/text.h"
#include "engine/dtm_update.h"
#include "engine/planted_names.h"
#include "platform/own_files.h"

namespace engine {

std::string RunLogFileName(const platform::LocalDateTime& when) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "_update%04d-%02d-%02d.log", when.year, when.month, when.day);
  return buf;
}

std::string RunLogEntry(const platform::LocalDateTime& when, const std::string& message,
                        const platform::DateSeparators& separators) {
  const auto two = [](int value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", value);
    return std::string(digits);
  };
  char year[16], millisecond[16];
  std::snprintf(year, sizeof year, "%04d", when.year);
  std::snprintf(millisecond, sizeof millisecond, "%03d", when.millisecond);
  const std::string& d = separators.date;
  const std::string& t = separators.time;
  return two(when.day) + d + two(when.month) + d + year + " " + two(when.hour) + t + two(when.minute) + t +
         two(when.second) + t + millisecond + ">>" + message + "\r\n";
}

bool AppendRunLogEntry(const std::string& folder, std::chrono::system_clock::time_point moment,
                       const std::string& message) {
  const platform::LocalDateTime when = platform::ToLocal(moment);
  const platform::DateSeparators separators = platform::UserDateSeparators();
  std::string text = RunLogEntry(when, message, separators);
  const std::string path = folder + RunLogFileName(when);
  // Appends to an existing log and makes a missing one; never truncates, never opens through a
  // link, never writes to a file with a second name, never waits on a FIFO.
  std::string why;
  platform::OwnedFile file = platform::OpenOwnFile(path, platform::OwnOpen::kAppend, &why);
  if (!file && IsPlantRefusal(why)) {
    // What was planted at the log's name is moved aside, and the log made in its place says so
    // first. Not through MovePlantAside, which writes to this log.
    std::string move_failure;
    const std::string aside = platform::MoveAside(path, &move_failure);
    text = RunLogEntry(when, std::string(kPlantedHeading) + base::kCrLf + PlantedEntry(path, why, aside, move_failure),
                       separators) +
           text;
    if (!aside.empty()) file = platform::OpenOwnFile(path, platform::OwnOpen::kAppend);
  }
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  return file.Close() && written;
}

void TdtmUpdate::GravaLogErro(const std::string& message) noexcept {
  try {
    std::lock_guard<std::mutex> lock(csLock);
    AppendRunLogEntry(GetPastaApp(), std::chrono::system_clock::now(), message);
  } catch (...) {
    // A failure entry that cannot be written is lost; the run must not fail because of it.
  }
}

}  // namespace engine

#include "engine/run_log.h"

#include <cstdio>

#include "engine/dtm_update.h"
#include "platform/files.h"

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
  const std::string entry = RunLogEntry(when, message, platform::UserDateSeparators());
  // "ab" appends to an existing log and creates a missing one; it never truncates.
  platform::OwnedFile file = platform::OpenFile(folder + RunLogFileName(when), "ab");
  if (!file) return false;
  const bool written = std::fwrite(entry.data(), 1, entry.size(), file.get()) == entry.size();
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

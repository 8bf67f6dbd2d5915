/*
 * Picks the time limit for a waited launch from the configured waits and turns a limit into text
 * for messages.
 */
#include "engine/launch_limits.h"

#include <algorithm>

#include "base/text.h"
#include "config/setting_values.h"
#include "platform/text_case.h"

namespace engine {

LaunchLimit LaunchLimitOfCommand(const config::WaitLimits& waits, const std::string& program) {
  // The folder is dropped and case ignored, so a full path to net.exe still gets the NET limit.
  const std::string sNome = platform::UpperCase(base::FileNamePart(program));
  if (sNome == "NET" || sNome == "NET.EXE") return {waits.net, true};
  if (sNome == "TASKKILL" || sNome == "TASKKILL.EXE") return {waits.taskkill, true};
  return {waits.service, true};
}

std::chrono::milliseconds ExtractionWaitLimit(const config::WaitLimits& waits, std::uint64_t package_bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // A started mebibyte counts as a whole one: 1 MiB plus one byte gives 2.
  const std::uint64_t mebibytes = package_bytes / kMiB + (package_bytes % kMiB != 0);
  const auto longest = config::kLongestWait;
  // Never past the longest wait, and never by a product that leaves 64 bits.
  if (waits.extraction >= longest || waits.extraction_per_mib.count() <= 0) return std::min(waits.extraction, longest);
  // Dividing first keeps the product below in range. With 10 s left and 3 s per MiB, room is 3: 2
  // MiB adds 6 s, while 3 MiB already gets the longest wait.
  const auto room = static_cast<std::uint64_t>((longest - waits.extraction) / waits.extraction_per_mib);
  if (mebibytes >= room) return longest;
  return waits.extraction + waits.extraction_per_mib * static_cast<long long>(mebibytes);
}

std::string SecondsText(std::chrono::milliseconds limit) {
  const long long ms = limit.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    // Adding 1000 keeps leading zeros: 2050 ms gives 1050, then "050", then "05", so "2.05 s".
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.ends_with('0')) fraction.pop_back();
    text += "." + fraction;
  }
  return text + " s";
}

}  // namespace engine

/*
 * Stores small records as name=value lines and reads them back into a map. The reader takes a
 * record whole or not at all: one malformed line discards everything. The writer checks each pair
 * before it touches the file, so a refused record leaves the earlier one as it was. Callers then
 * pick values out of the map as text or as a number.
 */
#include "engine/kept_record.h"

#include <charconv>

#include "base/text.h"
#include "platform/own_files.h"

namespace engine {
namespace {

// Far more than any record's few lines with the longest address.
constexpr std::uint64_t kLargestRecord = 64 * 1024;

}  // namespace

std::optional<std::map<std::string, std::string>> ReadKeptRecord(const std::string& path) {
  std::string text;
  if (platform::ReadOwnFile(path, kLargestRecord, text) != platform::OwnRead::kRead) return std::nullopt;
  // A record cut short (a full disk at the rename cannot cut it, a hand can) ends without its line end.
  if (text.empty() || !text.ends_with("\r\n")) return std::nullopt;
  std::map<std::string, std::string> values;
  std::size_t start = 0;
  while (start < text.size()) {
    // The text is known to end in CR LF, so a line end is always found. For "version=12" it is at
    // 10, and the next start, 12, ends the loop.
    const std::size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0 || base::HoldsLineControl(line)) return std::nullopt;
    // The split is at the first equals sign, so a value may hold more of them; a repeated name
    // keeps its last value.
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

bool WriteKeptRecord(const std::string& path, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text;
  for (const auto& [name, value] : values) {
    if (base::HoldsLineControl(name) || base::HoldsLineControl(value) || name.find('=') != std::string::npos)
      return false;
    text += name + "=" + value + "\r\n";
  }
  return platform::WriteOwnFileWhole(path, text);
}

std::string KeptText(const std::map<std::string, std::string>& record, const std::string& name) {
  const auto it = record.find(name);
  return it == record.end() ? std::string() : it->second;
}

std::optional<long long> KeptNumber(const std::map<std::string, std::string>& record, const std::string& name) {
  const auto it = record.find(name);
  if (it == record.end() || it->second.empty()) return std::nullopt;
  long long value = 0;
  const char* first = it->second.data();
  const char* last = first + it->second.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  // Parsing stops at the first character that is no digit, so "12x" is refused here, as is a
  // number too large for long long; "-5" passes, and callers check the range.
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

}  // namespace engine

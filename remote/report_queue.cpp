#include "remote/report_queue.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "base/text.h"
#include "platform/files.h"
#include "platform/own_files.h"
#include "platform/paths.h"

namespace remote {
namespace {

// "<milliseconds since 1970, 15 digits>-<counter, 4 digits>.txt": names sort in queueing order.
constexpr const char* kSuffix = ".txt";

std::int64_t MillisecondsOf(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::string ZeroPadded(std::int64_t value, std::size_t width) {
  std::string text = std::to_string(value);
  return text.size() >= width ? text : std::string(width - text.size(), '0') + text;
}

std::string EntryName(std::int64_t ms, int counter) {
  return ZeroPadded(ms, 15) + "-" + ZeroPadded(counter, 4) + kSuffix;
}

// The queueing time in a name this queue wrote; -1 for anything else.
std::int64_t QueuedAt(const std::string& name) {
  if (name.size() != 15 + 1 + 4 + 4 || name[15] != '-' || !name.ends_with(kSuffix)) return -1;
  std::int64_t ms = 0;
  for (std::size_t i = 0; i < 15; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    ms = ms * 10 + (name[i] - '0');
  }
  return ms;
}

}  // namespace

ReportQueue::ReportQueue(const ServiceContext& context)
    : folder_(base::FolderPart(context.program_path) + kFolderName + platform::kPathDelim), now_(context.now) {}

std::vector<ReportQueue::Entry> ReportQueue::Entries() const {
  std::vector<Entry> entries;
  // A queue folder that is a link leads to files that were never queued here.
  if (platform::KindOf(folder_) != platform::PathKind::kFolder) return entries;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(platform::PathFromUtf8(folder_), ec)) {
    const std::string name = platform::Utf8FromPath(item.path().filename());
    const std::int64_t ms = QueuedAt(name);
    std::error_code size_ec;
    // Only the entry itself counts, never what a link leads to.
    if (ms < 0 || platform::KindOf(folder_ + name) != platform::PathKind::kRegular) continue;
    const std::uintmax_t size = item.file_size(size_ec);
    if (size_ec) continue;
    entries.push_back({folder_ + name, ms, size});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return entries;
}

void ReportQueue::ApplyBounds(std::vector<Entry>& entries) const {
  const std::int64_t oldest_allowed =
      MillisecondsOf(now_()) - std::chrono::duration_cast<std::chrono::milliseconds>(kMaxAge).count();
  std::uintmax_t total = 0;
  for (const Entry& e : entries) total += e.size;
  std::size_t drop = 0;
  while (drop < entries.size() &&
         (entries[drop].queued_ms < oldest_allowed || entries.size() - drop > kMaxReports || total > kMaxBytes)) {
    total -= entries[drop].size;
    platform::RemoveFile(entries[drop].path);
    ++drop;
  }
  entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(drop));
}

void ReportQueue::Add(const std::string& body) noexcept {
  try {
    if (!platform::MakeOwnFolder(folder_)) return;
    const std::int64_t ms = MillisecondsOf(now_());
    // After the last one queued in the same millisecond, so the names keep the queueing order
    // even when earlier ones were dropped.
    int counter = 0;
    for (const Entry& e : Entries()) {
      if (e.queued_ms == ms) counter = std::max(counter, std::stoi(e.path.substr(e.path.size() - 8, 4)) + 1);
    }
    if (counter > 9999) return;
    const std::string path = folder_ + EntryName(ms, counter);
    // Written beside its place and renamed when whole: a later run never sends half a report.
    const std::string temporary = path + ".new";
    {
      platform::OwnedFile out = platform::OpenOwnFile(temporary, platform::OwnOpen::kWrite);
      const bool written = out && std::fwrite(body.data(), 1, body.size(), out.get()) == body.size() && out.Close();
      if (!written) {
        // What bears the name is removed only when it is not a link: a link goes, its target stays.
        platform::RemoveFile(temporary);
        return;
      }
    }
    if (!platform::RenameReplacing(temporary, path)) {
      platform::RemoveFile(temporary);
      return;
    }
    std::vector<Entry> entries = Entries();
    ApplyBounds(entries);
  } catch (...) {
    // The queue is a second chance; without it the report is lost as it always was.
  }
}

std::vector<ReportQueue::Report> ReportQueue::Pending() noexcept {
  std::vector<Report> reports;
  try {
    std::vector<Entry> entries = Entries();
    ApplyBounds(entries);
    for (const Entry& e : entries) {
      // Read as a regular file of the queue's own, never through a link swapped in meanwhile.
      std::string body;
      if (platform::ReadOwnFile(e.path, kMaxBytes, body) != platform::OwnRead::kRead) continue;
      reports.push_back({e.path, std::move(body)});
    }
  } catch (...) {
    reports.clear();
  }
  return reports;
}

void ReportQueue::Remove(const Report& report) noexcept { platform::RemoveFile(report.path); }

}  // namespace remote

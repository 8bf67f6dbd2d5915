#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "remote/service_context.h"

namespace remote {

// Error reports that could not reach the collector, each kept as the exact body that was to be
// posted, in a folder below the program folder (its name holds "UPD", so the backup leaves it
// out), until a later run can send them. Bounded: at most kMaxReports reports, kMaxBytes in all,
// none older than kMaxAge; beyond that the oldest are dropped first.
class ReportQueue {
 public:
  static constexpr std::size_t kMaxReports = 50;
  static constexpr std::uintmax_t kMaxBytes = 1024 * 1024;
  static constexpr std::chrono::hours kMaxAge{24 * 30};
  static constexpr const char* kFolderName = "_UPDQUEUE";

  struct Report {
    std::string path;
    std::string body;
  };

  // The queue of the program whose path the context names.
  explicit ReportQueue(const ServiceContext& context);

  const std::string& folder() const { return folder_; }

  // Keeps one report, then drops what the bounds no longer allow. A report that cannot be
  // written is lost, as it would have been without the queue.
  void Add(const std::string& body) noexcept;

  // The reports waiting, oldest first, once the bounds are applied.
  std::vector<Report> Pending() noexcept;

  // Forgets one report (it was delivered, or will never be sent).
  void Remove(const Report& report) noexcept;

 private:
  struct Entry {
    std::string path;
    std::int64_t queued_ms = 0;
    std::uintmax_t size = 0;
  };
  std::vector<Entry> Entries() const;
  void ApplyBounds(std::vector<Entry>& entries) const;

  std::string folder_;
  ServiceContext::Now now_;
};

}  // namespace remote

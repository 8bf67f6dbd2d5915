#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/work_names.h"

namespace engine {

// The delta a run rebuilt the installed release from, kept in the download folder with what the
// server said of it (its ETag and Last-Modified date), its size and SHA-256: on a night with
// nothing new published, the server is asked whether it changed, and the release kept from it is
// checked again instead of the package being fetched. The record names the address the delta was
// fetched from and the versions it goes between.
class KeptDelta {
 public:
  struct Record {
    std::string url;
    std::string etag;
    std::string last_modified;
    std::string sha256;
    std::int64_t size = 0;
    std::int32_t from = 0;
    std::int32_t version = 0;
  };

  explicit KeptDelta(std::string download_folder);

  // Where the delta itself is kept.
  std::string DeltaPath() const { return folder_ + kDeltaFileName; }

  // The record, when it is whole: an address, a validator, a size, a SHA-256 and two versions, the
  // later one above the earlier. Nothing otherwise; the record is left as it is.
  std::optional<Record> Read() const;

  // The kept delta that rebuilt `version`, when its record is whole and the delta (a regular file
  // of its own) still has the recorded size and SHA-256 (read here, after_each_step called between
  // blocks). Nothing otherwise; a delta whose bytes no longer match is forgotten with its record.
  std::optional<Record> Offer(std::int32_t version, const std::function<void()>& after_each_step) const;

  // After a rebuild that passed its checks: records the delta. A record that cannot be written
  // is removed, so that no half of one is read.
  void Remember(const Record& record) const;

  // The record and the delta go: a package now stands for the release.
  void Forget() const;

 private:
  std::string RecordPath() const { return folder_ + kKeptDeltaRecordName; }

  std::string folder_;
};

}  // namespace engine

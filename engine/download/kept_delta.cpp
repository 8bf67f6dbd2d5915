/*
 * Ties a delta on disk to a small text record and gives it out again only while the two agree.
 * Read parses the record and refuses an incomplete one; Offer builds on Read, then hashes the
 * delta itself. Remember writes the record alone, so the delta must already lie at DeltaPath for a
 * later Offer to succeed.
 */
#include "engine/download/kept_delta.h"

#include "engine/kept_record.h"
#include "platform/files.h"
#include "platform/own_files.h"
#include "trust/file_sha256.h"

namespace engine {

KeptDelta::KeptDelta(std::string download_folder) : folder_(std::move(download_folder)) {}

std::optional<KeptDelta::Record> KeptDelta::Read() const {
  const auto values = ReadKeptRecord(RecordPath());
  if (!values) return std::nullopt;
  Record record{KeptText(*values, "url"), KeptText(*values, "etag"), KeptText(*values, "last-modified"),
                KeptText(*values, "sha256")};
  // A missing number becomes 0, which the check below refuses.
  record.size = KeptNumber(*values, "size").value_or(0);
  record.from = static_cast<std::int32_t>(KeptNumber(*values, "from").value_or(0));
  record.version = static_cast<std::int32_t>(KeptNumber(*values, "version").value_or(0));
  // One validator is enough; 64 is the length of a SHA-256 in hex. Versions 7 to 8 pass, 7 to 7
  // does not.
  if (record.url.empty() || (record.etag.empty() && record.last_modified.empty()) || record.size <= 0 ||
      record.sha256.size() != 64 || record.from <= 0 || record.version <= record.from) {
    return std::nullopt;
  }
  return record;
}

std::optional<KeptDelta::Record> KeptDelta::Offer(std::int32_t version,
                                                  const std::function<void()>& after_each_step) const {
  std::optional<Record> record = Read();
  // Nothing is deleted here: a record for another version stays on disk.
  if (!record || record->version != version || platform::KindOf(DeltaPath()) != platform::PathKind::kRegular) {
    return std::nullopt;
  }
  // The bytes are what is reused: a delta changed, cut or replaced since it was checked is not.
  const std::optional<trust::FileDigest> digest = trust::DigestOfFile(DeltaPath(), after_each_step);
  // Getting no digest counts as a mismatch too.
  if (!digest || digest->size != record->size || digest->sha256 != record->sha256) {
    Forget();
    return std::nullopt;
  }
  return record;
}

void KeptDelta::Remember(const Record& record) const {
  if (!WriteKeptRecord(RecordPath(), {{"url", record.url},
                                      {"etag", record.etag},
                                      {"last-modified", record.last_modified},
                                      {"size", std::to_string(record.size)},
                                      {"sha256", record.sha256},
                                      {"from", std::to_string(record.from)},
                                      {"version", std::to_string(record.version)}})) {
    // The delta stays, but without a record Offer passes it over.
    platform::RemoveFile(RecordPath());
  }
}

void KeptDelta::Forget() const {
  // Record first: if the run stops between the two removals, the delta left alone is not offered.
  platform::RemoveFile(RecordPath());
  platform::RemoveFile(DeltaPath());
}

}  // namespace engine

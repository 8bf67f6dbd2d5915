#include "engine/download/kept_package.h"

#include "engine/kept_record.h"
#include "net/http_answer.h"
#include "net/http_send.h"
#include "platform/files.h"
#include "platform/own_files.h"
#include "trust/file_sha256.h"

namespace engine {

KeptPackage::KeptPackage(std::string download_folder, std::string package_path)
    : folder_(std::move(download_folder)), package_(std::move(package_path)) {}

std::optional<KeptPackage::Record> KeptPackage::Offer(const std::string& url, std::int32_t version,
                                                      const std::function<void()>& after_each_step) {
  const auto values = ReadKeptRecord(RecordPath());
  if (!values) {
    Forget();
    return std::nullopt;
  }
  Record record;
  record.url = KeptText(*values, "url");
  record.etag = KeptText(*values, "etag");
  record.last_modified = KeptText(*values, "last-modified");
  record.sha256 = KeptText(*values, "sha256");
  record.size = KeptNumber(*values, "size").value_or(-1);
  record.version = static_cast<std::int32_t>(KeptNumber(*values, "version").value_or(0));
  // The validators vouch for the bytes at the address, not for the version: a package kept for
  // another one (or when the published one was not known) is never offered.
  const bool same_release = record.url == url && version > 0 && record.version == version;
  const bool whole = same_release && (!record.etag.empty() || !record.last_modified.empty()) && record.size > 0 &&
                     record.sha256.size() == 64;
  // The bytes are what is reused: a package changed, cut or replaced since it was checked is not.
  if (whole && platform::KindOf(package_) == platform::PathKind::kRegular) {
    const std::optional<trust::FileDigest> digest = trust::DigestOfFile(package_, after_each_step);
    if (digest && digest->size == record.size && digest->sha256 == record.sha256) return record;
  }
  Forget();
  return std::nullopt;
}

void KeptPackage::Remember(const net::THTTPSend& answer, const std::string& url, std::int64_t size,
                           const std::string& sha256, std::int32_t version) const {
  const std::string etag = net::AnswerHeader(answer.Headers, "etag");
  const std::string last_modified = net::AnswerHeader(answer.Headers, "last-modified");
  if ((etag.empty() && last_modified.empty()) ||
      !WriteKeptRecord(RecordPath(), {{"url", url},
                                      {"etag", etag},
                                      {"last-modified", last_modified},
                                      {"size", std::to_string(size)},
                                      {"sha256", sha256},
                                      {"version", std::to_string(version)}})) {
    Forget();
  }
}

void KeptPackage::Forget() const { platform::RemoveFile(RecordPath()); }

}  // namespace engine

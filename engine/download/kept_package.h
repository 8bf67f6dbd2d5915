#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/work_names.h"

namespace net {
class THTTPSend;
}

namespace engine {

// The package a complete, checked download left in the download folder, with what the server said
// of it (its ETag and Last-Modified date), its size and SHA-256: the next run asks for the package
// only if it changed, and an answer "not modified" (304) reuses the kept bytes once they are
// checked again. The record names the published address it was fetched from and the version it was
// published as: a package kept for another address or another version is not offered, so that a
// cache's "not modified" can never make an older package pass for the version published now.
class KeptPackage {
 public:
  struct Record {
    std::string url;
    std::string etag;
    std::string last_modified;
    std::int64_t size = 0;
    std::string sha256;
    std::int32_t version = 0;
  };

  // The record in download_folder for the package file `package_path`.
  KeptPackage(std::string download_folder, std::string package_path);

  // The kept package of this published address and version (a known one, above 0), when its record
  // is whole, names a validator, and the file (a regular file of its own) still has the recorded
  // size and SHA-256 (read here, after_each_step called between blocks). Nothing otherwise: the
  // record is then taken back.
  std::optional<Record> Offer(const std::string& url, std::int32_t version,
                              const std::function<void()>& after_each_step);

  // After a complete download that passed its checks: records the package with the answer's
  // validators. An answer with neither validator is not recorded (nothing could be asked with it).
  void Remember(const net::THTTPSend& answer, const std::string& url, std::int64_t size, const std::string& sha256,
                std::int32_t version) const;

  void Forget() const;

 private:
  std::string RecordPath() const { return folder_ + kKeptPackageRecordName; }

  std::string folder_;
  std::string package_;
};

}  // namespace engine

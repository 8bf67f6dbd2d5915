#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace net {
class THTTPSend;
}

namespace engine {

// A package transfer that broke off, kept for the next run to finish: the partial file and, beside
// it, a small record of where it came from (the published address), the server's validator (ETag
// or Last-Modified), the whole length announced and how many bytes are known to be on disk. The
// record is rewritten as the bytes arrive, so that even a run that is killed leaves one.
class PartialPackage {
 public:
  // How often, in bytes received, the file is flushed and the record brought up to date.
  static constexpr std::int64_t kRecordEvery = 4 * 1024 * 1024;

  struct Record {
    std::string url;
    std::string validator;
    std::int64_t length = 0;
    std::int64_t held = 0;
  };

  // The partial file at `path`; its record is `path` + ".info".
  explicit PartialPackage(std::string path);
  // Removes the file and its record unless Keep was called.
  ~PartialPackage();
  PartialPackage(const PartialPackage&) = delete;
  PartialPackage& operator=(const PartialPackage&) = delete;

  const std::string& path() const { return path_; }

  // The record of an earlier transfer of this address that can be finished: a validator, a
  // length, held bytes short of it and at least that many bytes in the file. Nothing otherwise.
  std::optional<Record> Resumable(const std::string& url) const;

  // Called for every block written: writes the record once the answer's headers say the
  // transfer can be resumed (status 200 or 206, a length, a validator), and keeps it current.
  void Follow(net::THTTPSend& http, const std::string& url, std::int64_t offset, std::size_t length);

  // Whether the transfer so far could be resumed by a later run.
  bool Recorded() const { return record_.has_value(); }
  std::int64_t AnnouncedLength() const { return record_ ? record_->length : 0; }

  // Keeps the file for the next run, recording the bytes it holds now (all written and closed).
  void Keep(std::int64_t held);

  // The file becomes the package: the record goes, the file is renamed. Throws when it cannot.
  void BecomePackage(const std::string& package_path);

 private:
  void WriteRecord() const;
  std::string RecordPath() const { return path_ + ".info"; }

  std::string path_;
  bool keep_ = false;
  std::optional<Record> record_;
  std::int64_t recorded_at_ = 0;
};

}  // namespace engine

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "trust/file_sha256.h"

namespace net {
class THTTPSend;
}

namespace engine {

// A package transfer that broke off, kept for the next run to finish: the partial file and, beside
// it, a small record of where it came from (the published address), the server's validator (ETag
// or Last-Modified), the whole length announced, how many bytes are known to be on disk and the
// SHA-256 of those bytes. The record is rewritten as the bytes arrive, so that even a run that is
// killed leaves one. Held bytes are resumed only when the file still holds what the record's
// digest says: a partial file planted or changed meanwhile starts the transfer from nothing.
class PartialPackage {
 public:
  // How often, in bytes received, the file is flushed and the record brought up to date.
  static constexpr std::int64_t kRecordEvery = 4 * 1024 * 1024;

  struct Record {
    std::string url;
    std::string validator;
    std::int64_t length = 0;
    std::int64_t held = 0;
    std::string digest;  // SHA-256 of the first `held` bytes, lower-case hexadecimal
  };

  // The partial file at `path`; its record is `path` + ".info". folder_held, when given, is asked
  // right before each later write, rename or removal by name in the file's folder: false when the
  // folder's name no longer leads to the folder checked, and nothing is done by name then.
  explicit PartialPackage(std::string path, std::function<bool()> folder_held = {});
  // Removes the file and its record unless Keep was called.
  ~PartialPackage();
  PartialPackage(const PartialPackage&) = delete;
  PartialPackage& operator=(const PartialPackage&) = delete;

  const std::string& path() const { return path_; }

  // The record of an earlier transfer of this address that can be finished: a validator, a
  // length, held bytes short of it, and a file whose first that many bytes have the recorded
  // digest (read here, after_each_step called between blocks). Nothing otherwise.
  std::optional<Record> Resumable(const std::string& url, const std::function<void()>& after_each_step = {});

  // Called for every block written: writes the record once the answer's headers say the
  // transfer can be resumed (status 200 or 206, a length, a validator), and keeps it current.
  void Follow(net::THTTPSend& http, const std::string& url, std::int64_t offset, const char* data, std::size_t length);

  // Whether the transfer so far could be resumed by a later run.
  bool Recorded() const { return record_.has_value(); }
  std::int64_t AnnouncedLength() const { return record_ ? record_->length : 0; }

  // The held bytes are not to be resumed (the server's rest did not fit them): the record goes,
  // so that a run killed before the next one is written resumes nothing.
  void Forget();

  // Keeps the file for the next run, recording the bytes it holds now (all written and closed).
  void Keep(std::int64_t held);

  // The SHA-256 of the file's first `size` bytes when every one of them was written (or read back)
  // through this object in order; empty otherwise.
  std::string DigestOfFirst(std::int64_t size) const { return written_.Size() == size ? written_.HexSoFar() : ""; }

  // The file becomes the package: the record goes, the file is renamed. Throws when it cannot.
  void BecomePackage(const std::string& package_path);

 private:
  void WriteRecord() const;
  std::string RecordPath() const { return path_ + ".info"; }
  bool FolderHeld() const { return !folder_held_ || folder_held_(); }

  std::string path_;
  std::function<bool()> folder_held_;
  bool keep_ = false;
  std::optional<Record> record_;
  std::int64_t recorded_at_ = 0;
  // The digest of the file's bytes from its start, as far as they were written (or read back by
  // Resumable).
  trust::RunningSha256 written_;
};

}  // namespace engine

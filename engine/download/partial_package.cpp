#include "engine/download/partial_package.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/text.h"
#include "net/http_answer.h"
#include "net/http_send.h"
#include "platform/files.h"
#include "platform/own_files.h"
#include "platform/paths.h"

namespace engine {
namespace {

// Far more than a record's lines with the longest address.
constexpr std::uint64_t kLargestRecord = 64 * 1024;

std::int64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(platform::PathFromUtf8(path), ec);
  return ec ? -1 : static_cast<std::int64_t>(size);
}

}  // namespace

PartialPackage::PartialPackage(std::string path, std::function<bool()> folder_held)
    : path_(std::move(path)), folder_held_(std::move(folder_held)) {
  // What bears either name without being a file of the updater's (a link, a FIFO) was planted: it
  // goes as itself, never followed, and the transfer starts from nothing.
  for (const std::string& name : {path_, RecordPath()}) {
    const platform::PathKind kind = platform::KindOf(name);
    if (kind == platform::PathKind::kLink || kind == platform::PathKind::kOther) platform::RemoveFile(name);
  }
}

PartialPackage::~PartialPackage() {
  if (keep_ || !FolderHeld()) return;
  platform::RemoveFile(RecordPath());
  platform::RemoveFile(path_);
}

std::optional<PartialPackage::Record> PartialPackage::Resumable(const std::string& url,
                                                                const std::function<void()>& after_each_step) {
  // A record that is a link, a FIFO, a device or larger than any record is not resumed from.
  std::string text;
  if (platform::ReadOwnFile(RecordPath(), kLargestRecord, text) != platform::OwnRead::kRead) return std::nullopt;
  if (platform::KindOf(path_) != platform::PathKind::kRegular) return std::nullopt;
  std::istringstream in(text);
  Record record;
  std::string line;
  while (std::getline(in, line)) {
    if (line.ends_with('\r')) line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    try {
      if (name == "url") record.url = value;
      else if (name == "validator") record.validator = value;
      else if (name == "length") record.length = std::stoll(value);
      else if (name == "held") record.held = std::stoll(value);
      else if (name == "digest") record.digest = value;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  // A record without a digest cannot vouch for the bytes: an earlier updater's, or a planted one.
  if (record.url != url || record.validator.empty() || record.held <= 0 || record.held >= record.length ||
      record.digest.empty() || FileSize(path_) < record.held) {
    return std::nullopt;
  }
  if (!written_.RestartFromFile(path_, record.held, after_each_step) || written_.HexSoFar() != record.digest) {
    written_.Restart();
    return std::nullopt;
  }
  return record;
}

void PartialPackage::Follow(net::THTTPSend& http, const std::string& url, std::int64_t offset, const char* data,
                            std::size_t length) {
  const std::int64_t end = offset + static_cast<std::int64_t>(length);
  if (offset == 0) written_.Restart();
  // Bytes that do not continue the ones hashed cannot be vouched for: nothing of them is recorded.
  if (offset != written_.Size()) {
    record_.reset();
    return;
  }
  if (!record_ || offset < record_->held) {
    // The first block of an answer: whether a later run could ask for the rest of it.
    record_.reset();
    const int code = http.ResultCode;
    const std::string validator = net::AnswerValidator(http.Headers);
    if ((code == 200 || code == 206) && http.DownloadSize > 0 && !validator.empty()) {
      record_ = Record{url, validator, http.Document.Held() + http.DownloadSize, offset, written_.HexSoFar()};
      recorded_at_ = offset;
      WriteRecord();
    }
  }
  written_.Update(data, length);
  if (!record_) return;
  if (end - recorded_at_ >= kRecordEvery && http.Document.Flush()) {
    record_->held = end;
    record_->digest = written_.HexSoFar();
    recorded_at_ = end;
    WriteRecord();
  }
}

void PartialPackage::Forget() {
  record_.reset();
  recorded_at_ = 0;
  if (FolderHeld()) platform::RemoveFile(RecordPath());
}

void PartialPackage::Keep(std::int64_t held) {
  if (!record_ || held <= 0 || held >= record_->length || held != written_.Size()) return;
  record_->held = held;
  record_->digest = written_.HexSoFar();
  WriteRecord();
  keep_ = true;
}

void PartialPackage::BecomePackage(const std::string& package_path) {
  if (!FolderHeld())
    throw std::runtime_error("Unable to create file \"" + package_path +
                             "\": its folder is no longer the one checked when the run started");
  platform::RemoveFile(RecordPath());
  if (!platform::RenameReplacing(path_, package_path)) {
    throw std::runtime_error("Unable to create file \"" + package_path + "\"");
  }
  keep_ = true;  // nothing left to remove
}

void PartialPackage::WriteRecord() const {
  // Written beside and renamed over: a run killed meanwhile leaves the old record or the new one.
  const std::string text = "url=" + record_->url + "\r\nvalidator=" + record_->validator +
                           "\r\nlength=" + std::to_string(record_->length) +
                           "\r\nheld=" + std::to_string(record_->held) + "\r\ndigest=" + record_->digest + "\r\n";
  const std::string temporary = RecordPath() + ".new";
  if (!FolderHeld()) return;
  {
    platform::OwnedFile out = platform::OpenOwnFile(temporary, platform::OwnOpen::kWrite);
    if (!out || std::fwrite(text.data(), 1, text.size(), out.get()) != text.size() || !out.Close()) return;
  }
  platform::RenameReplacing(temporary, RecordPath());
}

}  // namespace engine

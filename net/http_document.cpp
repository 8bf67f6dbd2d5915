#include "net/http_document.h"

#include <stdexcept>

#include "platform/paths.h"

namespace net {
namespace {

std::unique_ptr<std::ofstream> CreateFile(const std::string& path) {
  auto file = std::make_unique<std::ofstream>(platform::PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  if (!*file) throw std::runtime_error("cannot create " + path);
  return file;
}

}  // namespace

THttpDocument::THttpDocument() = default;
THttpDocument::~THttpDocument() = default;

void THttpDocument::Assign(std::string bytes) {
  file_.reset();
  path_.clear();
  memory_ = std::move(bytes);
  size_ = static_cast<std::int64_t>(memory_.size());
}

void THttpDocument::Clear() {
  memory_.clear();
  memory_.shrink_to_fit();
  size_ = 0;
  if (file_) {
    file_.reset();
    file_ = CreateFile(path_);
  }
}

void THttpDocument::StreamToFile(const std::string& path) {
  memory_.clear();
  memory_.shrink_to_fit();
  size_ = 0;
  file_.reset();
  file_ = CreateFile(path);
  path_ = path;
}

void THttpDocument::StreamToMemory() {
  if (!file_) return;
  file_->close();
  const bool ok = !file_->fail();
  file_.reset();
  const std::string path = path_;
  path_.clear();
  size_ = 0;
  if (!ok) throw std::runtime_error("cannot write " + path);
}

bool THttpDocument::Append(const char* data, std::size_t length) {
  if (file_) {
    file_->write(data, static_cast<std::streamsize>(length));
    if (!*file_) return false;
  } else {
    memory_.append(data, length);
  }
  const std::int64_t offset = size_;
  size_ += static_cast<std::int64_t>(length);
  if (tap_) {
    try {
      tap_(offset, data, length);
    } catch (...) {
      return false;
    }
  }
  return true;
}

}  // namespace net

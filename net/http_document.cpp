#include "net/http_document.h"

#include <filesystem>
#include <stdexcept>

#include "platform/paths.h"

namespace net {
namespace {

constexpr std::size_t kFileBufferBytes = 1 << 20;

}  // namespace

std::unique_ptr<std::ofstream> THttpDocument::Buffered() {
  if (!file_buffer_) file_buffer_ = std::make_unique<char[]>(kFileBufferBytes);
  auto file = std::make_unique<std::ofstream>();
  // Set before the file opens, as the stream library requires.
  file->rdbuf()->pubsetbuf(file_buffer_.get(), static_cast<std::streamsize>(kFileBufferBytes));
  return file;
}

std::unique_ptr<std::ofstream> THttpDocument::CreateFile(const std::string& path) {
  auto file = Buffered();
  file->open(platform::PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  if (!*file) throw std::runtime_error("cannot create " + path);
  return file;
}

std::unique_ptr<std::ofstream> THttpDocument::ReopenFile(const std::string& path, std::int64_t keep) {
  std::error_code ec;
  std::filesystem::resize_file(platform::PathFromUtf8(path), static_cast<std::uintmax_t>(keep), ec);
  if (ec) throw std::runtime_error("cannot open " + path);
  auto file = Buffered();
  file->open(platform::PathFromUtf8(path), std::ios::binary | std::ios::in | std::ios::out);
  if (!*file) throw std::runtime_error("cannot open " + path);
  file->seekp(0, std::ios::end);
  return file;
}

THttpDocument::THttpDocument() = default;
THttpDocument::~THttpDocument() = default;

void THttpDocument::Assign(std::string bytes) {
  file_.reset();
  path_.clear();
  held_ = 0;
  validator_.clear();
  memory_ = std::move(bytes);
  size_ = static_cast<std::int64_t>(memory_.size());
}

void THttpDocument::Clear() {
  memory_.clear();
  memory_.shrink_to_fit();
  size_ = 0;
  if (file_) {
    file_.reset();
    if (held_ > 0) {
      file_ = ReopenFile(path_, held_);
      size_ = held_;
    } else {
      file_ = CreateFile(path_);
    }
  }
}

void THttpDocument::ResumeFile(const std::string& path, std::int64_t held, const std::string& validator) {
  memory_.clear();
  memory_.shrink_to_fit();
  file_.reset();
  file_ = ReopenFile(path, held);
  path_ = path;
  held_ = held;
  size_ = held;
  validator_ = validator;
}

void THttpDocument::DropHeld() {
  held_ = 0;
  validator_.clear();
  if (file_) {
    file_.reset();
    file_ = CreateFile(path_);
  }
  size_ = 0;
}

bool THttpDocument::Flush() { return !file_ || static_cast<bool>(file_->flush()); }

void THttpDocument::StreamToFile(const std::string& path) {
  memory_.clear();
  memory_.shrink_to_fit();
  size_ = 0;
  held_ = 0;
  validator_.clear();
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
  held_ = 0;
  validator_.clear();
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

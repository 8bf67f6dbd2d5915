/*
 * Stores a body in memory or in a file behind one interface. Append is the way in for received
 * bytes: for a file it gathers them in pending_ and writes them in large blocks, then shows them
 * to the tap. A file may begin with held_ bytes from an earlier transfer, which Clear keeps and
 * DropHeld discards. Each switch of target must first write or discard pending_, since those bytes
 * belong to the file open until then.
 */
#include "net/http_document.h"

#include <filesystem>
#include <stdexcept>

#include "platform/own_files.h"
#include "platform/paths.h"

namespace net {
namespace {

constexpr std::size_t kFileBlockBytes = 1 << 20;

// The file at the path is first opened as the updater's own, never through a link planted at its
// name, and only then streamed to: a name that is a link, a FIFO or a device is refused.
std::unique_ptr<std::ofstream> CreateFile(const std::string& path) {
  std::string why;
  if (!platform::OpenOwnFile(path, platform::OwnOpen::kWrite, &why))
    throw std::runtime_error("cannot create " + path + ": " + why);
  auto file = std::make_unique<std::ofstream>(platform::PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  if (!*file) throw std::runtime_error("cannot create " + path);
  return file;
}

// The file cut to its first `keep` bytes, open for appending after them.
std::unique_ptr<std::ofstream> ReopenFile(const std::string& path, std::int64_t keep) {
  std::string why;
  {
    // The block ends the life of this handle before the stream below opens the same path.
    const platform::OwnedFile own = platform::OpenOwnFile(path, platform::OwnOpen::kUpdate, &why);
    if (!own) throw std::runtime_error("cannot open " + path + ": " + why);
    if (!platform::CutOwnFile(own, static_cast<std::uint64_t>(keep))) throw std::runtime_error("cannot open " + path);
  }
  // The in flag matters: a stream opened with out alone would empty the file and lose the held
  // bytes.
  auto file =
      std::make_unique<std::ofstream>(platform::PathFromUtf8(path), std::ios::binary | std::ios::in | std::ios::out);
  if (!*file) throw std::runtime_error("cannot open " + path);
  file->seekp(0, std::ios::end);
  return file;
}

}  // namespace

THttpDocument::THttpDocument() = default;
// A failed write goes unnoticed here; a caller that must know calls Flush or StreamToMemory first.
THttpDocument::~THttpDocument() { WritePending(); }

bool THttpDocument::WritePending() {
  if (!file_ || pending_.empty()) return true;
  file_->write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
  // Cleared even after a failed write; the stream keeps its error state, so a later Flush still
  // returns false.
  pending_.clear();
  return static_cast<bool>(*file_);
}

void THttpDocument::Assign(std::string bytes) {
  WritePending();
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
  pending_.clear();  // what Clear cuts off anyway
  if (file_) {
    file_.reset();
    if (held_ > 0) {
      // With 1000 bytes held and 500 received since, the file is cut back to 1000 and size_
      // returns to 1000, where the next Append goes on.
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
  // Must come before the reopening: the pending bytes belong to the old file, and writing them
  // later would put them after the new one's held bytes.
  WritePending();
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
  pending_.clear();  // the file starts over
  if (file_) {
    file_.reset();
    file_ = CreateFile(path_);
  }
  size_ = 0;
}

bool THttpDocument::Flush() { return !file_ || (WritePending() && static_cast<bool>(file_->flush())); }

void THttpDocument::StreamToFile(const std::string& path) {
  memory_.clear();
  memory_.shrink_to_fit();
  size_ = 0;
  held_ = 0;
  validator_.clear();
  WritePending();
  file_.reset();
  file_ = CreateFile(path);
  path_ = path;
}

void THttpDocument::StreamToMemory() {
  if (!file_) return;
  const bool written = WritePending();
  file_->close();
  // The outcome is kept while the members are reset, so the document is back in memory mode even
  // when the throw below follows.
  const bool ok = written && !file_->fail();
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
    // Older bytes go out before a block that would not fit, which keeps the file in order. Of 16
    // KiB pieces, 64 fill the buffer exactly and the 65th causes the write.
    if (pending_.size() + length > kFileBlockBytes && !WritePending()) return false;
    if (length >= kFileBlockBytes) {
      file_->write(data, static_cast<std::streamsize>(length));
      if (!*file_) return false;
    } else {
      if (pending_.capacity() < kFileBlockBytes) pending_.reserve(kFileBlockBytes);
      pending_.append(data, length);
    }
  } else {
    memory_.append(data, length);
  }
  // The offset is taken before size_ grows, so the tap gets the block's start; in a resumed file
  // the first one equals held_. A block the tap refuses is already stored and counted.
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

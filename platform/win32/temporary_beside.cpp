/*
 * Writes a new file under a random name next to its destination, then renames it over the
 * destination. The calls run in order: construct, Write, Flush, Commit. Until Commit succeeds
 * path_ names the temporary file, and destroying the object deletes it; an empty path_ means there
 * is nothing to delete.
 */
#include "platform/win32/temporary_beside.h"

#include <algorithm>
#include <iterator>
#include <random>
#include <utility>

#include "platform/temporary_name.h"
#include "platform/win32/utf16.h"

namespace platform::win32 {
namespace {

std::wstring NameBeside(const std::wstring& destination, std::random_device& random) {
  static constexpr wchar_t kLetters[] = L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::size_t last = destination.find_last_of(L"\\/");
  // Keeps the folder with its separator: C:\app\tool.exe gives C:\app\. Staying in that folder
  // keeps the later rename on one volume, which MoveFileExW needs here as it is not allowed to
  // copy.
  std::wstring name = last == std::wstring::npos ? std::wstring() : destination.substr(0, last + 1);
  name += Widen(kTemporaryPrefix);
  // The array size is 63 with the terminating null; subtracting one leaves indexes 0 to 61.
  for (std::size_t i = 0; i < kTemporaryUniqueLength; ++i) name += kLetters[random() % (std::size(kLetters) - 1)];
  return name + Widen(kTemporarySuffix);
}

}  // namespace

TemporaryBeside::TemporaryBeside(const std::wstring& destination) {
  std::random_device random;
  // A name another file already has is drawn again; CREATE_NEW never opens someone else's file.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring path = NameBeside(destination, random);
    file_ = Handle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file_.valid()) {
      path_ = std::move(path);
      return;
    }
    // Another name cures only a collision. Other errors end the attempts, leaving path_ empty and
    // the handle invalid.
    if (GetLastError() != ERROR_FILE_EXISTS) return;
  }
}

TemporaryBeside::~TemporaryBeside() { Remove(); }

// The exchange leaves the source with an empty path, so its destructor does not delete the file
// now owned here.
TemporaryBeside::TemporaryBeside(TemporaryBeside&& other) noexcept
    : path_(std::exchange(other.path_, {})), file_(std::move(other.file_)) {}

TemporaryBeside& TemporaryBeside::operator=(TemporaryBeside&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
    file_ = std::move(other.file_);
  }
  return *this;
}

void TemporaryBeside::Remove() {
  // The file was opened without sharing, so it must be closed before it can be deleted.
  file_.Close();
  if (path_.empty()) return;
  // Cleaning up must not hide why the operation failed.
  const DWORD error = GetLastError();
  DeleteFileW(path_.c_str());
  SetLastError(error);
  path_.clear();
}

bool TemporaryBeside::Write(const char* data, std::size_t length) {
  while (length > 0) {
    // Asks for at most 1 MiB at a time, which keeps the length within a DWORD, and moves on by
    // what was really written.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file_.get(), data, chunk, &written, nullptr)) return false;
    data += written;
    length -= written;
  }
  return true;
}

bool TemporaryBeside::Flush() { return FlushFileBuffers(file_.get()) != FALSE; }

bool TemporaryBeside::Commit(const std::wstring& destination) {
  // The rename would fail while this unshared handle is open, so Write and Flush must come before.
  file_.Close();
  if (!MoveFileExW(path_.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
  // The file now belongs to the destination, and Remove must find no name. After a failed rename
  // the path stays and the temporary file is still cleaned up.
  path_.clear();
  return true;
}

}  // namespace platform::win32

#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "platform/win32/handle.h"

namespace platform::win32 {

// A new file, open for writing, under a temporary name beside its destination: the short form only
// this program makes (platform/temporary_name.h), so it fits beside a destination whose name is as
// long as the file system allows, and one left by a run killed before the file took its place is
// removed by the next run's sweep. The file is removed with the object unless it took the
// destination's place; the removal keeps the error that made the operation fail.
class TemporaryBeside {
 public:
  TemporaryBeside() = default;
  explicit TemporaryBeside(const std::wstring& destination);
  ~TemporaryBeside();
  TemporaryBeside(const TemporaryBeside&) = delete;
  TemporaryBeside& operator=(const TemporaryBeside&) = delete;
  TemporaryBeside(TemporaryBeside&& other) noexcept;
  TemporaryBeside& operator=(TemporaryBeside&& other) noexcept;

  bool ok() const { return file_.valid(); }
  HANDLE handle() const { return file_.get(); }
  const std::wstring& path() const { return path_; }

  bool Write(const char* data, std::size_t length);
  // Writes what the system still holds of the file to the disk.
  bool Flush();
  // Closes the file, which keeps its temporary name for a caller that puts it in place itself.
  void Close() { file_.Close(); }
  // Closes the file and renames it over the destination.
  bool Commit(const std::wstring& destination);
  // The caller gave the file the destination's name: there is nothing left to remove.
  void Placed() { path_.clear(); }

 private:
  void Remove();

  std::wstring path_;
  Handle file_;
};

}  // namespace platform::win32

#include "platform/win32/copy_beside.h"

#include <windows.h>

#include <memory>

#include "platform/win32/handle.h"

namespace platform::win32 {

namespace {

// The source as CopyBeside reads it: the file its name leads to, or with SourceLinks::kRefuse the
// name itself when it is no link, junction or mount point. A deduplicated or cloud file is the
// file it stands for, and is opened as such.
Handle OpenSource(const std::wstring& from, SourceLinks links) {
  constexpr DWORD kShare = FILE_SHARE_READ;
  if (links == SourceLinks::kFollow) {
    return Handle(
        CreateFileW(from.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  }
  Handle itself(CreateFileW(from.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!itself.valid()) return {};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(itself.get(), FileAttributeTagInfo, &tag, sizeof tag)) return {};
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(itself.get()) != FILE_TYPE_DISK) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return itself;
  if (IsReparseTagNameSurrogate(tag.ReparseTag)) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return {};
  }
  itself.Close();
  return Handle(
      CreateFileW(from.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

}  // namespace

TemporaryBeside CopyBeside(const std::wstring& from, const std::wstring& destination,
                           const std::function<void()>& after_each_step, SourceLinks links) {
  Handle source = OpenSource(from, links);
  if (!source.valid()) return {};
  TemporaryBeside copy(destination);
  if (!copy.ok()) return {};
  constexpr DWORD kBlock = 1 << 20;
  const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlock);
  while (true) {
    DWORD n = 0;
    if (!ReadFile(source.get(), block.get(), kBlock, &n, nullptr)) return {};
    if (n == 0) return copy;
    if (!copy.Write(block.get(), n)) return {};
    if (after_each_step) after_each_step();
  }
}

}  // namespace platform::win32

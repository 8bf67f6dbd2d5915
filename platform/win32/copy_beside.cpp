#include "platform/win32/copy_beside.h"

#include <windows.h>

#include <memory>

#include "platform/win32/handle.h"

namespace platform::win32 {

TemporaryBeside CopyBeside(const std::wstring& from, const std::wstring& destination,
                           const std::function<void()>& after_each_step) {
  Handle source(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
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

#include <windows.h>

#include "platform/resources.h"
#include "platform/win32/utf16.h"

namespace platform {

std::optional<std::string_view> FindEmbeddedResource(const std::string& name) {
  const std::wstring wide = win32::Widen(name);
  HRSRC found = FindResourceW(nullptr, wide.c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (found == nullptr) return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (loaded == nullptr) return std::nullopt;
  const void* data = LockResource(loaded);
  if (data == nullptr) return std::nullopt;
  // Resource memory belongs to the loaded image and stays valid while the program runs.
  return std::string_view(static_cast<const char*>(data), SizeofResource(nullptr, found));
}

}  // namespace platform

#include <windows.h>

#include "platform/dynamic_library.h"
#include "platform/win32/utf16.h"

namespace platform {

DynamicLibrary::DynamicLibrary(const std::string& name)
    : handle_(LoadLibraryExW(win32::Widen(name).c_str(), nullptr, 0)) {}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace platform

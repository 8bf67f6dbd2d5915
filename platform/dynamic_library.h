#pragma once

#include <string>

namespace platform {

// A shared library loaded at run time and unloaded with this object. A library that cannot be
// loaded is not an error here: Loaded() tells, and every symbol is then missing.
class DynamicLibrary {
 public:
  explicit DynamicLibrary(const std::string& name);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }

  // The address of an exported function; null when the library or the name is missing.
  void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace platform

#include <windows.h>

#include "platform/file_hold.h"
#include "platform/win32/handle.h"
#include "platform/win32/utf16.h"

namespace platform {

struct FileHold::State {
  win32::Handle file;
};

FileHold::FileHold(const std::string& path) : state_(std::make_unique<State>()) {
  // Others may open it to read and to run it (the loader shares reading), not to change it.
  state_->file = win32::Handle(CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHold::~FileHold() = default;
FileHold::FileHold(FileHold&&) noexcept = default;
FileHold& FileHold::operator=(FileHold&&) noexcept = default;

bool FileHold::Held() const { return state_ && state_->file.valid(); }

bool FileHold::Unchanged() const { return Held(); }

}  // namespace platform

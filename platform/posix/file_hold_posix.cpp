#include "platform/file_hold.h"

namespace platform {

struct FileHold::State {};

FileHold::FileHold(const std::string&) {}
FileHold::~FileHold() = default;
FileHold::FileHold(FileHold&&) noexcept = default;
FileHold& FileHold::operator=(FileHold&&) noexcept = default;

bool FileHold::Held() const { return false; }

}  // namespace platform

#pragma once

#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/win32/temporary_beside.h"

namespace platform::win32 {

// The bytes of `from`, copied in blocks into a new temporary file beside `destination` and left open
// there for the caller to put in place. Others may read the source meanwhile, but not change it.
// Not ok() on failure, with the error set and nothing left beside the destination. after_each_step
// as for CopyFileReplacing.
TemporaryBeside CopyBeside(const std::wstring& from, const std::wstring& destination,
                           const std::function<void()>& after_each_step, SourceLinks links = SourceLinks::kFollow);

}  // namespace platform::win32

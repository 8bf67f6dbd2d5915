#pragma once

#include <string>

namespace engine {

// A path of a delta's manifest names a file or folder below the release's top folder, "/"-separated,
// on a system where it is to be installed under Windows' naming rules: it may neither leave that
// folder nor name anything that Windows would read as something else (a drive, a stream, a device,
// a name whose trailing dot or blank Windows drops). Why the path is refused, in a few words;
// empty when it is fine.
std::string WhyDeltaPathIsRefused(const std::string& path);

}  // namespace engine

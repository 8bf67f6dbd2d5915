#include "platform/program_mode.h"

namespace platform {

// Windows files carry no permission bits of their own: what the folder gives them stays.
bool GiveExtractedMode(std::FILE*, unsigned) { return true; }
bool GiveExtractedFolderMode(const std::string&, unsigned) { return true; }

}  // namespace platform

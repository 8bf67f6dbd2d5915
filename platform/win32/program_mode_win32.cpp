#include "platform/program_mode.h"

namespace platform {

// Windows files carry no permission bits of their own: what the folder gives them stays.
void GiveProgramMode(const std::string&, const std::string&) {}

}  // namespace platform

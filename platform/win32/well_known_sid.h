#pragma once

#include <windows.h>

#include <vector>

namespace platform::win32 {

// A well-known SID (SYSTEM, the Administrators, Users, ...) in a buffer of its own; empty when the
// system cannot make it.
std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type);

}  // namespace platform::win32

/*
 * Asks the system for the SID in a buffer of the largest possible size, then trims it to fit.
 */
#include "platform/win32/well_known_sid.h"

namespace platform::win32 {

std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

}  // namespace platform::win32

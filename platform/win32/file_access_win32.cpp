#include <windows.h>
// The file's ACL: read with GetNamedSecurityInfoW, set with SetNamedSecurityInfoW (advapi32).
#include <aclapi.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/file_access.h"
#include "platform/files.h"
#include "platform/win32/utf16.h"
#include "platform/win32/well_known_sid.h"

namespace platform {
namespace {

struct LocalFreeDeleter {
  void operator()(void* p) const { LocalFree(p); }
};

}  // namespace

// Users, Authenticated Users and Everyone cover every account that may log on to the machine,
// Remote Desktop users included: an ACL granting any of them read access exposes the file to all.
bool ReadableByOthers(const std::string& path) {
  std::wstring wide = win32::WidePath(path);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return true;  // what cannot be told is not taken for safe
  }
  const std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);
  if (dacl == nullptr) return true;  // no ACL at all lets everybody in
  const std::array<std::vector<BYTE>, 3> others = {win32::WellKnownSid(WinBuiltinUsersSid),
                                                   win32::WellKnownSid(WinAuthenticatedUserSid),
                                                   win32::WellKnownSid(WinWorldSid)};
  constexpr ACCESS_MASK kReading = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    // An entry only inherited by what the object contains does not apply to the object itself.
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || (allowed->Header.AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    if ((allowed->Mask & kReading) == 0) continue;
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    for (const std::vector<BYTE>& other : others) {
      if (!other.empty() && EqualSid(sid, const_cast<BYTE*>(other.data()))) return true;
    }
  }
  return false;
}

bool VolumeKeepsAccessRights(const std::string& path) {
  const std::wstring wide = win32::Widen(path);
  std::vector<wchar_t> root(wide.size() + MAX_PATH);
  if (!GetVolumePathNameW(wide.c_str(), root.data(), static_cast<DWORD>(root.size()))) return true;
  DWORD flags = 0;
  if (!GetVolumeInformationW(root.data(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return true;
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

bool RestrictToAdministrators(const std::string& path) {
  std::vector<BYTE> system = win32::WellKnownSid(WinLocalSystemSid);
  std::vector<BYTE> administrators = win32::WellKnownSid(WinBuiltinAdministratorsSid);
  if (system.empty() || administrators.empty()) return false;
  const DWORD size = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) +
                     static_cast<DWORD>(system.size() + administrators.size());
  std::vector<BYTE> buffer(size);
  auto* acl = reinterpret_cast<PACL>(buffer.data());
  if (!InitializeAcl(acl, size, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, system.data()) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, administrators.data())) {
    return false;
  }
  // Protected: the folder's inheritable entries (Users: read, as a rule) no longer apply. Set as
  // given (SetNamedSecurityInfoW would merge inherited entries where the protection is not honoured).
  SECURITY_DESCRIPTOR descriptor{};
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return false;
  }
  return SetFileSecurityW(win32::WidePath(path).c_str(),
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, &descriptor) != FALSE;
}

}  // namespace platform

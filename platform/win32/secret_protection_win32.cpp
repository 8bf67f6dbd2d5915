/*
 * Turns a secret into prefixed text that can be stored, and back again. Protecting encrypts with
 * DPAPI, encodes the result as Base64 and puts the prefix in front; unprotecting undoes these
 * steps in reverse. A refused encryption throws, while text that cannot be opened gives nullopt.
 */
#include <windows.h>
// DPAPI and the Base64 text form come from crypt32.
#include <dpapi.h>
#include <wincrypt.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/secret_protection.h"

namespace platform {
namespace {

constexpr const char* kPrefix = "dpapi:";

// Lets unique_ptr release the output buffers, which DPAPI allocates with LocalAlloc, on every way
// out.
struct LocalFreeDeleter {
  void operator()(BYTE* p) const { LocalFree(p); }
};

std::string ToBase64(const BYTE* data, DWORD size) {
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD n = 0;
  // The sizing call counts the terminating null, the second call does not: three bytes give n = 5,
  // then 4, and the resize drops the extra character.
  if (!CryptBinaryToStringA(data, size, flags, nullptr, &n)) return {};
  std::string text(n, '\0');
  if (!CryptBinaryToStringA(data, size, flags, text.data(), &n)) return {};
  text.resize(n);
  return text;
}

std::optional<std::vector<BYTE>> FromBase64(const std::string& text) {
  DWORD n = 0;
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &n, nullptr,
                            nullptr)) {
    return std::nullopt;
  }
  std::vector<BYTE> bytes(n);
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, bytes.data(), &n,
                            nullptr, nullptr)) {
    return std::nullopt;
  }
  // The sizing call sets the room; the count from the decoding call is what stays.
  bytes.resize(n);
  return bytes;
}

}  // namespace

bool SecretsNeedProtection() { return true; }

std::string ProtectSecret(const std::string& plain) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  // Machine scope: the updater runs elevated under whichever administrator starts it.
  if (!CryptProtectData(&in, L"VexaUpdate", nullptr, nullptr, nullptr,
                        CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    throw std::runtime_error("the system refused to protect a secret");
  }
  std::unique_ptr<BYTE, LocalFreeDeleter> owned(out.pbData);
  return kPrefix + ToBase64(out.pbData, out.cbData);
}

// Looks at the prefix alone, so true does not promise that the rest decodes or decrypts.
bool HasProtectedForm(const std::string& stored) { return stored.starts_with(kPrefix); }

std::optional<std::string> UnprotectSecret(const std::string& stored) {
  const std::string prefix(kPrefix);
  if (!HasProtectedForm(stored)) return std::nullopt;
  auto bytes = FromBase64(stored.substr(prefix.size()));
  // A bare prefix decodes to no bytes and ends here, before DPAPI is asked.
  if (!bytes || bytes->empty()) return std::nullopt;
  DATA_BLOB in{static_cast<DWORD>(bytes->size()), bytes->data()};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::nullopt;
  }
  std::unique_ptr<BYTE, LocalFreeDeleter> owned(out.pbData);
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // Wipes the system's copy of the plain text before owned frees it; the string returned is a
  // separate copy.
  SecureZeroMemory(out.pbData, out.cbData);
  return plain;
}

}  // namespace platform

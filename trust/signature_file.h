#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "trust/public_key.h"

namespace trust {

// A ".minisig" file: the signature of the file's bytes (of their BLAKE2b-512 hash with the
// prehashed "ED" algorithm, of the bytes themselves with the legacy "Ed"), the id of the key that
// made it, the trusted comment and the signature that binds that comment to the first one.
struct SignatureFile {
  bool prehashed = true;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without "trusted comment: " and without the line end
  std::array<std::uint8_t, 64> global_signature{};
};

// A signature file that is not in minisign's form; the message says what is wrong with it.
class SignatureFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a ".minisig" text (LF or CR LF line ends). Throws SignatureFormatError.
SignatureFile ParseSignatureFile(const std::string& text);

}  // namespace trust

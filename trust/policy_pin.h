#pragma once

#include <string>

namespace trust {

// The record, kept in the download folder, that a valid signature asked for signatures to be
// required from then on. Only a signature that verified may write it; nothing but removing the
// file by hand takes it back.
inline constexpr const char* kPolicyPinFileName = "assinatura_exigida.txt";

bool PolicyPinned(const std::string& download_folder);

// Writes the record (the key id and the trusted comment that asked for it, for whoever looks).
// Throws std::runtime_error when it cannot be written.
void PinPolicy(const std::string& download_folder, const std::string& key_id, const std::string& trusted_comment);

}  // namespace trust

#pragma once

#include <string>
#include <vector>

#include "trust/public_key.h"

namespace trust {

// The keys a package signature may come from: those built into the program and those named in
// the settings. Throws std::runtime_error naming the first one that is not a minisign public key.
std::vector<PublicKey> TrustedKeys(const std::vector<std::string>& from_settings);

// How many keys are built in.
std::size_t BuiltInKeyCount();

}  // namespace trust

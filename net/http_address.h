#pragma once

#include <string>

namespace net {

// True for an address that names its own scheme, http or https (any letter case), and a host:
// the only addresses a session sends a request to. Nothing is ever guessed for an address
// without a scheme: that would send a request to whatever host a name turns out to mean.
bool IsAbsoluteHttpAddress(const std::string& url);

// True when the address's scheme is https (any letter case).
bool IsHttpsAddress(const std::string& url);

}  // namespace net

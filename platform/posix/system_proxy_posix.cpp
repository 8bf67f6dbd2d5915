#include "platform/system_proxy.h"

namespace platform {

// POSIX systems keep proxies in the environment, which libcurl reads by itself.
SystemProxy SystemProxyFor(const std::string&, const std::function<void()>&) { return {}; }

}  // namespace platform

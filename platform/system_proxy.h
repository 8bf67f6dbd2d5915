#pragma once

#include <functional>
#include <string>

namespace platform {

// What the system's proxy settings say for one address.
struct SystemProxy {
  enum class Kind {
    kNotSet,  // the system names no proxy settings: libcurl's own rules (environment) apply
    kDirect,  // the settings (or their script) send this address to no proxy
    kNamed,   // a proxy, as the system lists it
  };
  Kind kind = Kind::kNotSet;
  // kNamed: the system's proxy list as it gives it: "host:port", "host:port;host2:port", or per
  // scheme "http=host:port;https=host:port".
  std::string proxies;
  // kNamed, from manual settings: the addresses that bypass the proxy ("*.corp;10.*;<local>").
  // Empty when a configuration script has already chosen for this address.
  std::string bypass;
  // Which of the system's settings chose (for the run log): the user's Internet settings or,
  // when those name nothing (a service account's usually do not), the machine's WinHTTP setting.
  std::string source;
};

// The system's proxy settings for an address. On Windows they are the user's Internet settings
// as WinHTTP reads them (automatic detection, a configuration script, a named proxy and its
// bypass list) and, when those name nothing, the machine's WinHTTP proxy (`netsh winhttp set
// proxy`); the lookup may take seconds (WPAD), and while_waiting is called about every 100 ms
// meanwhile. Elsewhere there are none (kNotSet).
SystemProxy SystemProxyFor(const std::string& url, const std::function<void()>& while_waiting);

}  // namespace platform

#pragma once

#include <functional>
#include <string>

#include "platform/system_proxy.h"

namespace net {

// What libcurl is told about the proxy of one request.
struct ProxyChoice {
  // False leaves libcurl to its own rules (the environment's proxy variables).
  bool decided = false;
  // When decided: the proxy's address, or empty for none.
  std::string proxy;
};

// The proxy for a request to url: the setting when there is one ("direct" for none), else what
// the system's settings say for that address (asked only then).
ProxyChoice ChooseProxy(const std::string& setting, const std::string& url,
                        const std::function<platform::SystemProxy()>& ask_system);

// The proxy a system list names for a scheme: "host:port" and "host:port;other:port" serve every
// scheme (the first is taken); "http=a:1;https=b:2" names one per scheme. Empty when none serves it.
std::string ProxyForScheme(const std::string& list, bool https);

// True when the host (with the port, "host:port", also tried) matches an entry of a bypass list:
// entries separated by ";", "," or blanks, "*" and "?" as wildcards, any case; "<local>" matches a
// name without a dot.
bool Bypasses(const std::string& bypass, const std::string& host, const std::string& port);

// The host and port of an absolute address ("[::1]" keeps its brackets); the port empty when not given.
void HostAndPort(const std::string& url, std::string& host, std::string& port);

}  // namespace net

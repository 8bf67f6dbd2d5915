#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system_proxy.h"

namespace net {

// What libcurl is told about the proxy of one request.
struct ProxyChoice {
  // False leaves libcurl to its own rules (the environment's proxy variables).
  bool decided = false;
  // When decided: the proxy's address, or empty for none.
  std::string proxy;
  // The proxies to try in turn when proxy cannot be reached (a configuration script's fail-over
  // list, a manual list of several).
  std::vector<std::string> fallbacks;
  // Who chose: "setting Proxy", or the system's source (SystemProxy::source). Empty when undecided.
  std::string source;
};

// The system's answers, asked once per address's scheme, host and port for as long as the memo
// lives (one per run: automatic detection may take seconds and is not repeated per request).
class SystemProxyMemo {
 public:
  using Lookup =
      std::function<platform::SystemProxy(const std::string& url, const std::function<void()>& while_waiting)>;
  explicit SystemProxyMemo(Lookup lookup) : lookup_(std::move(lookup)) {}

  // while_waiting: the caller's hook for the time a lookup takes.
  platform::SystemProxy For(const std::string& url, const std::function<void()>& while_waiting);

  // The memo of this run, over the system's own lookup.
  static platform::SystemProxy OfThisRun(const std::string& url, const std::function<void()>& while_waiting);

 private:
  Lookup lookup_;
  std::mutex mutex_;
  std::map<std::string, platform::SystemProxy> answers_;
};

// The proxy for a request to url: the setting when there is one ("direct" for none), else what
// the system's settings say for that address (asked only then).
ProxyChoice ChooseProxy(const std::string& setting, const std::string& url,
                        const std::function<platform::SystemProxy()>& ask_system);

// The proxy a system list names for a scheme: "host:port" and "host:port;other:port" serve every
// scheme (the first is taken); "http=a:1;https=b:2" names one per scheme. Empty when none serves it.
std::string ProxyForScheme(const std::string& list, bool https);

// Every proxy a system list names for a scheme, in its order: the entries for the scheme when it
// has any, else those for every scheme, else its SOCKS server ("socks=host:port", which Windows
// speaks as SOCKS 4: "socks4a://host:port"). Empty when none serves it.
std::vector<std::string> ProxiesForScheme(const std::string& list, bool https);

// Whether a proxy address names a user ("http://user:secret@host:port").
bool NamesUser(const std::string& proxy);

// The proxy for the run log: its address without any credentials, and who chose it.
std::string ProxyNote(const std::string& proxy, const std::string& source);

// True when the host (with the port, "host:port", also tried) matches an entry of a bypass list:
// entries separated by ";", "," or blanks, "*" and "?" as wildcards, any case; "<local>" matches a
// name without a dot.
bool Bypasses(const std::string& bypass, const std::string& host, const std::string& port);

// The host and port of an absolute address ("[::1]" keeps its brackets); the port empty when not given.
void HostAndPort(const std::string& url, std::string& host, std::string& port);

}  // namespace net

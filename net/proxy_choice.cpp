#include "net/proxy_choice.h"

#include <cctype>
#include <vector>

#include "base/text.h"
#include "net/http_address.h"

namespace net {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> Split(const std::string& text, const std::string& separators) {
  std::vector<std::string> items;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find_first_of(separators, begin);
    if (end == std::string::npos) end = text.size();
    const std::string item = base::Trim(text.substr(begin, end - begin), base::kSpaceAndTab);
    if (!item.empty()) items.push_back(item);
    begin = end + 1;
  }
  return items;
}

bool WildcardMatch(const char* pattern, const char* text) {
  for (; *pattern != '\0'; ++pattern, ++text) {
    if (*pattern == '*') {
      for (const char* rest = text;; ++rest) {
        if (WildcardMatch(pattern + 1, rest)) return true;
        if (*rest == '\0') return false;
      }
    }
    if (*text == '\0' || (*pattern != '?' && *pattern != *text)) return false;
  }
  return *text == '\0';
}

}  // namespace

void HostAndPort(const std::string& url, std::string& host, std::string& port) {
  host.clear();
  port.clear();
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return;
  const std::size_t start = scheme_end + 3;
  std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  const std::size_t bracket = authority.find(']');
  const std::size_t colon = authority.find(':', bracket == std::string::npos ? 0 : bracket);
  host = Lower(authority.substr(0, colon));
  if (colon != std::string::npos) port = authority.substr(colon + 1);
}

std::string ProxyForScheme(const std::string& list, bool https) {
  const std::vector<std::string> proxies = ProxiesForScheme(list, https);
  return proxies.empty() ? std::string() : proxies.front();
}

std::vector<std::string> ProxiesForScheme(const std::string& list, bool https) {
  std::vector<std::string> own, any, socks;
  for (const std::string& entry : Split(list, "; ")) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      any.push_back(entry);
      continue;
    }
    const std::string scheme = Lower(base::Trim(entry.substr(0, equals), base::kSpaceAndTab));
    const std::string address = base::Trim(entry.substr(equals + 1), base::kSpaceAndTab);
    if (address.empty()) continue;
    if (scheme == (https ? "https" : "http")) own.push_back(address);
    if (scheme == "socks") socks.push_back("socks4a://" + address);
  }
  if (!own.empty()) return own;
  if (!any.empty()) return any;
  return socks;
}

bool NamesUser(const std::string& proxy) {
  const std::size_t scheme_end = proxy.find("://");
  const std::size_t start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const std::size_t end = proxy.find_first_of("/?#", start);
  return proxy.substr(start, end == std::string::npos ? std::string::npos : end - start).find('@') != std::string::npos;
}

std::string ProxyNote(const std::string& proxy, const std::string& source) {
  std::string shown = proxy;
  if (NamesUser(proxy)) {
    const std::size_t scheme_end = proxy.find("://");
    const std::size_t start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    shown = proxy.substr(0, start) + proxy.substr(proxy.find('@', start) + 1);
  }
  return shown + " (" + source + ")";
}

platform::SystemProxy SystemProxyMemo::For(const std::string& url, const std::function<void()>& while_waiting) {
  std::string host, port;
  HostAndPort(url, host, port);
  const std::string key = (IsHttpsAddress(url) ? "https://" : "http://") + host + ":" + port;
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto known = answers_.find(key);
    if (known != answers_.end()) return known->second;
  }
  // Not held while asking: the lookup lets the window handle its messages.
  platform::SystemProxy answer = lookup_(url, while_waiting);
  const std::lock_guard<std::mutex> guard(mutex_);
  return answers_.emplace(key, std::move(answer)).first->second;
}

platform::SystemProxy SystemProxyMemo::OfThisRun(const std::string& url, const std::function<void()>& while_waiting) {
  static SystemProxyMemo memo(&platform::SystemProxyFor);
  return memo.For(url, while_waiting);
}

bool Bypasses(const std::string& bypass, const std::string& host, const std::string& port) {
  const std::string host_port = port.empty() ? host : host + ":" + port;
  for (const std::string& entry : Split(Lower(bypass), ";, \t")) {
    if (entry == "<local>") {
      if (host.find('.') == std::string::npos && host.find(':') == std::string::npos) return true;
      continue;
    }
    if (WildcardMatch(entry.c_str(), host.c_str()) || WildcardMatch(entry.c_str(), host_port.c_str())) return true;
  }
  return false;
}

ProxyChoice ChooseProxy(const std::string& setting, const std::string& url,
                        const std::function<platform::SystemProxy()>& ask_system) {
  ProxyChoice choice;
  if (!setting.empty()) {
    choice.decided = true;
    choice.source = "setting Proxy";
    if (Lower(setting) != "direct") choice.proxy = setting;
    return choice;
  }
  const platform::SystemProxy system = ask_system();
  choice.source = system.source;
  switch (system.kind) {
    case platform::SystemProxy::Kind::kNotSet:
      return {};
    case platform::SystemProxy::Kind::kDirect:
      choice.decided = true;
      return choice;
    case platform::SystemProxy::Kind::kNamed:
      break;
  }
  choice.decided = true;
  std::string host, port;
  HostAndPort(url, host, port);
  if (Bypasses(system.bypass, host, port)) return choice;
  std::vector<std::string> proxies = ProxiesForScheme(system.proxies, IsHttpsAddress(url));
  if (proxies.empty()) return choice;
  choice.proxy = proxies.front();
  choice.fallbacks.assign(proxies.begin() + 1, proxies.end());
  return choice;
}

}  // namespace net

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
  std::string any;
  for (const std::string& entry : Split(list, "; ")) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      if (any.empty()) any = entry;
      continue;
    }
    const std::string scheme = Lower(base::Trim(entry.substr(0, equals), base::kSpaceAndTab));
    if (scheme == (https ? "https" : "http")) return base::Trim(entry.substr(equals + 1), base::kSpaceAndTab);
  }
  return any;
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
  if (!setting.empty()) {
    if (Lower(setting) == "direct") return {true, {}};
    return {true, setting};
  }
  const platform::SystemProxy system = ask_system();
  switch (system.kind) {
    case platform::SystemProxy::Kind::kNotSet:
      return {};
    case platform::SystemProxy::Kind::kDirect:
      return {true, {}};
    case platform::SystemProxy::Kind::kNamed:
      break;
  }
  std::string host, port;
  HostAndPort(url, host, port);
  if (Bypasses(system.bypass, host, port)) return {true, {}};
  return {true, ProxyForScheme(system.proxies, IsHttpsAddress(url))};
}

}  // namespace net

/*
 * Tells by prefix and first host character whether an address may be requested.
 */
#include "net/http_address.h"

#include "base/text.h"

namespace net {

bool IsHttpsAddress(const std::string& url) { return base::StartsWithNoCase(url, "https://"); }

bool IsAbsoluteHttpAddress(const std::string& url) {
  std::size_t host;
  if (base::StartsWithNoCase(url, "http://")) {
    host = 7;
  } else if (IsHttpsAddress(url)) {
    host = 8;
  } else {
    return false;
  }
  if (host >= url.size()) return false;
  const char first = url[host];
  return first != '/' && first != '\\' && first != '?' && first != '#' && static_cast<unsigned char>(first) > ' ';
}

}  // namespace net

#include "net/http_address.h"

namespace net {
namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsHttpsAddress(const std::string& url) { return StartsWithNoCase(url, "https://"); }

bool IsAbsoluteHttpAddress(const std::string& url) {
  std::size_t host;
  if (StartsWithNoCase(url, "http://")) {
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

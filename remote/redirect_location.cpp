/*
 * Finds where an answer redirects to: TakeRedirect judges the status and hands the header lines to
 * LocationValue. Neither sends a request.
 */
#include "remote/redirect_location.h"

#include "base/text.h"
#include "net/http_send.h"

namespace remote {

std::string LocationValue(const std::vector<std::string>& header_lines) {
  for (std::string line : header_lines) {
    const std::size_t colon = line.find(':');
    const std::size_t equals = line.find('=');
    if (colon != std::string::npos && (equals == std::string::npos || colon < equals)) line[colon] = '=';
    const std::size_t split = line.find('=');
    if (split == std::string::npos) continue;
    if (base::UpperAscii(line.substr(0, split)) == "LOCATION") return base::TrimControl(line.substr(split + 1));
  }
  return {};
}

bool TakeRedirect(const net::THTTPSend& http, std::string& url, NotModified not_modified) {
  if (http.ResultCode <= 299 || http.ResultCode >= 400) return false;
  // Returning here leaves `url` untouched.
  if (http.ResultCode == 304 && not_modified == NotModified::kAnswer) return false;
  url = LocationValue(http.Headers);
  return true;
}

}  // namespace remote

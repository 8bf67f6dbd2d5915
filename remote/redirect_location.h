#pragma once

#include <string>
#include <vector>

namespace net {
class THTTPSend;
}

namespace remote {

// The redirect target in an answer's header lines, read the way the maker's updater always read
// it: each line's first colon becomes "=" (unless an "=" comes first), the first line named
// "Location" in any case wins, and its value is trimmed. Empty when there is none.
std::string LocationValue(const std::vector<std::string>& header_lines);

// Whether a "not modified" (304) counts as a redirect: it does for a plain request, as it always
// did; a request that offered validators takes it as the answer.
enum class NotModified { kRedirect, kAnswer };

// The one reading of a redirect for every request the updater sends: when the answer's status is
// 3xx (304 aside when asked), `url` becomes its Location (empty when there is none) and true is
// returned; otherwise `url` is left as it is. What follows (a new request, a refusal) is the
// caller's.
bool TakeRedirect(const net::THTTPSend& http, std::string& url, NotModified not_modified = NotModified::kRedirect);

}  // namespace remote

#pragma once

#include "net/http_send.h"

namespace remote {

// A minute and a half for each single read of an answer and for a proxy's answer to a tunnel: the
// wait the maker's services have always been given, long enough for a busy server to start
// sending, short enough that a dead connection soon goes to the caller's retries.
inline constexpr int kServiceWaitMs = 90000;

// Prepares a session for its next request to one of the maker's services: the open connection is
// closed, so that the request opens a new one; the body, the headers and the MIME type are reset
// (stored cookies stay); every read and a proxy tunnel wait kServiceWaitMs; any TLS version, with
// the server's certificate verified; HTTP/1.1 with keep-alive. What a caller's sessions have of
// their own (the user agent, the MIME type, the CA file, the proxy, the limits, the waiting hook)
// the caller sets.
void PrepareServiceSession(net::THTTPSend& http);

}  // namespace remote

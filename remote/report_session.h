#pragma once

#include "net/http_send.h"
#include "remote/service_context.h"

namespace remote {

// Resets a session for the reporting level request or the error report: the update's agent,
// HTTP/1.1 kept alive, any TLS version, the certificate verified, the program's transfer limits.
void PrepareReportSession(net::THTTPSend& http, const ServiceContext& context);

}  // namespace remote

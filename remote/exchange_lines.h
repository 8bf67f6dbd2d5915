#pragma once

#include <string>

namespace net {
class THTTPSend;
}

namespace remote {

// The lines every report gives of an exchange with a server, each ended by CR LF:
//
//   ResultCode:<status>
//   ResultString:<the status's reason text>
//   LastError:<the transport's error number, 0 when none>
//   LastErrorDesc:<the transport's words for it>
//
// What the server or the transport sent is escaped: it must not end a line of the report or the
// run log. A report adds its own lines after these (the proxy's, the address).
std::string ExchangeLines(const net::THTTPSend& http);

// The same lines followed by the proxy's (net::ProxyLine, empty without a proxy): what the
// download's reports give.
std::string ExchangeAndProxyLines(const net::THTTPSend& http);

// The same exchange in one line, for a remark: "ResultCode:<status> LastError:<number>".
std::string ExchangeSummary(const net::THTTPSend& http);

}  // namespace remote

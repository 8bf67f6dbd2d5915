/*
 * Formats the outcome that a finished request left in its session object, either as full report
 * lines or as a one-line remark.
 */
#include "remote/exchange_lines.h"

#include "base/text.h"
#include "net/http_send.h"

namespace remote {

std::string ExchangeLines(const net::THTTPSend& http) {
  const std::string crlf = base::kCrLf;
  return "ResultCode:" + std::to_string(http.ResultCode) + crlf +
         "ResultString:" + base::EscapeControl(http.ResultString) + crlf +
         "LastError:" + std::to_string(http.Sock.LastError) + crlf +
         "LastErrorDesc:" + base::EscapeControl(http.Sock.LastErrorDesc) + crlf;
}

// The proxy's line can follow directly, since ExchangeLines ends with a line break.
std::string ExchangeAndProxyLines(const net::THTTPSend& http) { return ExchangeLines(http) + net::ProxyLine(http); }

std::string ExchangeSummary(const net::THTTPSend& http) {
  // Only numbers go in, so nothing needs escaping.
  return "ResultCode:" + std::to_string(http.ResultCode) + " LastError:" + std::to_string(http.Sock.LastError);
}

}  // namespace remote

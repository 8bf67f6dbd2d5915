/*
 * Puts the values of a report session in place without sending anything. Clear runs first, so
 * nothing it resets can undo the assignments after it.
 */
#include "remote/report_session.h"

#include "remote/user_agents.h"

namespace remote {

void PrepareReportSession(net::THTTPSend& http, const ServiceContext& context) {
  http.Clear();
  http.UserAgent = kUpdaterUserAgent;
  http.Protocol = "1.1";
  http.KeepAlive = true;
  http.Sock.SSL.SSLType = net::LT_all;
  http.Sock.SSL.VerifyCert = true;
  http.Sock.SSL.CaFile = context.settings.ca_file;
  http.Limits = context.transfer_limits;
  http.Proxy = context.settings.proxy;
  http.WhileWaiting = context.keep_responsive;
}

}  // namespace remote

/*
 * Closes any open connection first, so the waits and TLS values set afterwards apply to the next
 * one.
 */
#include "remote/session_preparation.h"

namespace remote {

void PrepareServiceSession(net::THTTPSend& http) {
  http.CloseConnection();
  http.Clear();
  http.Timeout = kServiceWaitMs;
  http.Sock.HTTPTunnelTimeout = kServiceWaitMs;
  http.Sock.SSL.SSLType = net::LT_all;
  http.Sock.SSL.VerifyCert = true;
  http.Protocol = "1.1";
  http.KeepAlive = true;
}

}  // namespace remote

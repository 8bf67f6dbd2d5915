// What every session to the maker's services starts a request with, and what stays the caller's.
#include "remote/session_preparation.h"

#include <gtest/gtest.h>

namespace {

// The fields are first given values that differ from the shared ones, so a preparation that
// skipped one would show. The eight from Timeout to Document must be overwritten; the five from
// UserAgent to WhileWaiting must survive.
TEST(SessionPreparationTest, SetsTheSharedValuesAndLeavesTheCallersOwn) {
  net::THTTPSend http;
  http.Timeout = 5;
  http.Sock.HTTPTunnelTimeout = 5;
  http.Sock.SSL.SSLType = net::LT_TLSv1_3;
  http.Sock.SSL.VerifyCert = false;
  http.Protocol = "1.0";
  http.KeepAlive = false;
  http.MimeType = "application/octet-stream";
  // Stands for a session used before: a body left in place could go out with the next request.
  http.Document.Assign("left from the last request");
  http.UserAgent = "Agent/1";
  http.Sock.SSL.CaFile = "/ca.pem";
  http.Proxy = "direct";
  http.Limits.ConnectTimeoutMs = 7;
  http.WhileWaiting = [] {};

  remote::PrepareServiceSession(http);

  EXPECT_EQ(http.Timeout, 90000);
  EXPECT_EQ(http.Sock.HTTPTunnelTimeout, 90000);
  EXPECT_EQ(http.Sock.SSL.SSLType, net::LT_all);
  EXPECT_TRUE(http.Sock.SSL.VerifyCert);
  EXPECT_EQ(http.Protocol, "1.1");
  EXPECT_TRUE(http.KeepAlive);
  EXPECT_EQ(http.MimeType, "text/html");
  EXPECT_EQ(http.Document.Size(), 0);
  EXPECT_EQ(http.UserAgent, "Agent/1");
  EXPECT_EQ(http.Sock.SSL.CaFile, "/ca.pem");
  EXPECT_EQ(http.Proxy, "direct");
  EXPECT_EQ(http.Limits.ConnectTimeoutMs, 7);
  // A lambda has no equality to compare by, so this asks only whether a callback is still set.
  EXPECT_TRUE(http.WhileWaiting);
}

}  // namespace

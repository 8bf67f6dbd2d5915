// What every request asks of the TLS layer. Wine does not check revocation, so a regression here
// would pass every other test: on Windows, Schannel's strict revocation check fails a private CA
// without CRL/OCSP addresses and every network whose CRL servers are out of reach.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "net/http_send.h"

namespace {

TEST(TlsOptionsTest, RevocationIsCheckedAsFarAsTheNetworkAllowsOnWindows) {
  const long options = net::TlsOptions();
#ifdef _WIN32
  EXPECT_NE(options & CURLSSLOPT_REVOKE_BEST_EFFORT, 0) << "missing or offline revocation data is not fatal";
#else
  EXPECT_EQ(options & CURLSSLOPT_REVOKE_BEST_EFFORT, 0) << "a Schannel option only";
#endif
  EXPECT_EQ(options & CURLSSLOPT_NO_REVOKE, 0) << "a revoked certificate must still be refused";
  EXPECT_EQ(options & CURLSSLOPT_ALLOW_BEAST, 0);
}

}  // namespace

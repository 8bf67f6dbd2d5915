#pragma once

#include <functional>
#include <string>

namespace net {

// Socket events, in the order the status hook knows them. This session reports HR_ResolvingBegin
// when a new connection starts and HR_ReadCount after every block received (header lines included).
enum THookSocketReason {
  HR_ResolvingBegin,
  HR_ResolvingEnd,
  HR_SocketCreate,
  HR_SocketClose,
  HR_Bind,
  HR_Connect,
  HR_CanRead,
  HR_CanWrite,
  HR_Listen,
  HR_Accept,
  HR_ReadCount,
  HR_WriteCount,
  HR_Wait,
  HR_Error
};

// Which TLS versions may be negotiated: any, or the named one and later ones.
enum TSSLType { LT_all, LT_TLSv1, LT_TLSv1_1, LT_TLSv1_2, LT_TLSv1_3 };

struct TSock;
using THookSocketStatus = std::function<void(TSock& sender, THookSocketReason reason, const std::string& value)>;

struct TSSLSettings {
  TSSLType SSLType = LT_all;
  // The server's certificate must chain to a trusted root and name the host.
  bool VerifyCert = true;
  // A bundle of roots trusted besides the system's own; empty for none.
  std::string CaFile;
};

// The connection side of a session: its last error and its status hook.
struct TSock {
  // 0 when the last exchange had no connection, TLS or transfer error; otherwise libcurl's code.
  int LastError = 0;
  std::string LastErrorDesc;
  // Kept for the proxy tunnel; the connect limit (TransferLimits) bounds the tunnel's set-up, so
  // this has no effect.
  int HTTPTunnelTimeout = 30000;
  THookSocketStatus OnStatus;
  TSSLSettings SSL;
};

}  // namespace net

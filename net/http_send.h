#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/http_document.h"
#include "net/http_sock.h"
#include "platform/system_proxy.h"

struct curl_slist;

namespace net {

class TransferState;

// The most bytes of one answer that a session keeps in memory: its head (status and header
// lines) and, unless it streams to a file, its body. Far above any answer the updater reads; a
// larger one is abandoned, so that no server can exhaust the program's memory.
inline constexpr std::int64_t kMemoryAnswerCap = 1 << 20;

// The longest a running request goes without calling WhileWaiting, in milliseconds.
inline constexpr int kWaitSliceMs = 200;

// The TLS options every request sets (CURLOPT_SSL_OPTIONS). On Windows, Schannel checks revocation
// strictly unless told otherwise: a certificate without CRL or OCSP addresses (private CAs) or an
// unreachable CRL server would fail every request. Best effort still refuses a revoked certificate.
long TlsOptions();

// Limits that keep a hostile or broken server from holding a transfer forever. They sit beside
// the per-read Timeout, which still bounds every single wait once the request has gone out.
struct TransferLimits {
  // Connecting and the TLS handshake together; 0 or less leaves libcurl's own default.
  int ConnectTimeoutMs = 30000;
  // A transfer that stays below LowSpeedBytes a second for LowSpeedSeconds is given up; 0 or
  // less in either turns the limit off.
  int LowSpeedBytes = 1024;
  int LowSpeedSeconds = 60;
};

// A blocking HTTP client session over one libcurl handle. Requests carry exactly the request line
// and the headers this class writes: Host, Keep-Alive/Connection, User-Agent, the cookies it
// stored, and Content-Type/Content-Length when a body goes along. It never follows a redirect,
// never asks for a compressed body and never raises for network errors or error statuses: those
// are read from ResultCode and Sock.LastError. Only absolute http and https addresses are
// spoken, and once a session has asked an https address it refuses plain http: a redirect may
// not lower the protection. A session serves one operation (its request, one redirect and the
// retries), so that rule spans exactly the addresses the operation was led to.
class THTTPSend {
 public:
  THTTPSend();
  ~THTTPSend();
  THTTPSend(const THTTPSend&) = delete;
  THTTPSend& operator=(const THTTPSend&) = delete;

  // Settings.
  // The longest wait, in milliseconds, for each single read once the request has gone out; 0 or
  // less waits without limit. Checked about once a second.
  int Timeout = 90000;
  std::string UserAgent;  // empty: no User-Agent header
  std::string MimeType = "text/html";
  std::string Protocol = "1.0";
  bool KeepAlive = true;
  int KeepAliveTimeout = 300;
  // Abandons the transfer as soon as the body grows beyond DownloadSize, so that a server that
  // sends more than it announced (or announces nothing) cannot fill the disk. Clear keeps it.
  bool StopBeyondAnnounced = false;
  TransferLimits Limits;
  // The most bytes a second the answer's body may arrive at, so that a download leaves the rest of
  // the link to others; 0 or less: as fast as it comes. Held from the first byte: over any span of
  // the transfer, no more than the cap's share of it plus one receive buffer (CappedBufferBytes)
  // arrives. A transfer held below a low-speed limit by this cap is not given up for it. Clear
  // keeps it.
  std::int64_t MaxReceiveBytesPerSecond = 0;
  // The proxy: empty leaves the choice to the system (on Windows its proxy settings, read once per
  // run for each scheme, host and port: automatic detection, a configuration script, a named proxy
  // and its exceptions, else the machine's WinHTTP proxy; elsewhere the usual environment
  // variables); "direct" (any case) uses none; anything else is the proxy's address ("host:port",
  // "http://host:port" or "http://user:secret@host:port") for every request. A proxy that asks
  // for credentials gets the named user's, else the account's own (Negotiate, NTLM).
  std::string Proxy;
  // Asks the system's proxy settings for an address when Proxy is empty; unset: the run's memo of
  // the system's own answers (SystemProxyMemo::OfThisRun).
  std::function<platform::SystemProxy(const std::string& url, const std::function<void()>& while_waiting)>
      AskSystemProxy;
  // Called at least every kWaitSliceMs while a request runs, received data or not: the window
  // keeps answering during a slow name lookup, a handshake or a stalled server. An exception it
  // lets out abandons the transfer and is rethrown as the status hook's are. Clear keeps it.
  std::function<void()> WhileWaiting;
  // Called once the head of an answer that announces its length has arrived, before any byte of
  // its body is stored. A non-empty text refuses the length: the transfer is abandoned with
  // LastError 63 and that text as LastErrorDesc. Clear keeps it.
  std::function<std::string(std::int64_t announced)> RefuseAnnouncedLength;

  // The validators of a copy the caller holds (an ETag, an HTTP date): sent as If-None-Match and
  // If-Modified-Since, so that an unchanged body is answered 304 with nothing after it. Empty:
  // not sent; never sent with a resumed body, whose Range already names what is held.
  std::string IfNoneMatch;
  std::string IfModifiedSince;

  // Results of the last request.
  int ResultCode = 0;
  std::string ResultString;
  // The answer's status line and header lines, without line ends.
  std::vector<std::string> Headers;
  // Before a request: the body to send. After it: the body received.
  THttpDocument Document;
  // The announced length of the body, or of the chunk being read in a chunked answer; 0 when
  // nothing was announced.
  std::int64_t DownloadSize = 0;
  // True when RefuseAnnouncedLength refused the last answer's length.
  bool LengthRefused = false;
  TSock Sock;
  // The last exchange broke off on the way (connection cut or reset, time-out), rather than being
  // refused by this session (more bytes than announced, a body that could not be stored, a
  // partial answer that does not fit the held bytes): what arrived may be finished later.
  bool BrokeOff = false;
  // The last answer was a partial one (206) that did not continue the bytes held from an earlier
  // transfer exactly (another validator, another range): nothing of it was stored, and the whole
  // body may be asked for again, the held bytes dropped.
  bool HeldRefused = false;
  // The proxy answered 407: it took none of the credentials offered (LastErrorDesc says so).
  bool ProxyRefused = false;
  // The proxy the last request went through and who chose it, credentials left out
  // ("http://proxy:8080 (machine's WinHTTP setting)"); empty when it went through none.
  std::string ProxyInUse;

  // Sends the request and reads the answer. True when the exchange completed (status line,
  // headers and body without error), whatever the status code. Rethrows an exception that the
  // status hook let out, after the transfer has been abandoned.
  bool HTTPMethod(const std::string& method, const std::string& url);

  // Empties the body and the headers and sets MimeType back to "text/html". Stored cookies stay.
  void Clear();

  // Closes the open connection, if any, so that the next request opens a new one. Stored
  // cookies stay.
  void CloseConnection();

 private:
  struct Handle;
  // Empties what the last request left in the results, before the next one.
  void ForgetLastResults();
  // True when this session may not ask the address (not absolute http or https, or plain http
  // after https); LastError and LastErrorDesc then say why.
  bool RefusesAddress(const std::string& url);
  // After a 407 from the proxy in use (to the tunnel or as the answer): ProxyRefused, and
  // LastErrorDesc names the proxy before libcurl's own words.
  void NoteProxyRefusal(long tunnel_code, bool completed);
  // Sets the easy handle's options for one attempt through one proxy.
  void Prepare(void* handle, const std::string& url, const std::string& method, bool proxy_decided,
               const std::string& proxy, curl_slist* headers, const std::string& body, bool sends_body, char* detail);
  // Drives the prepared request to its end, calling WhileWaiting on the way and letting a block
  // the cap held back go on when its time comes; libcurl's outcome.
  int RunRequest(TransferState& transfer, std::exception_ptr& waiting_error);
  std::unique_ptr<Handle> handle_;
  bool spoke_https_ = false;
};

// The failure texts' line for the proxy the last request went through ("Proxy:" + ProxyInUse +
// CR LF), escaped; empty when it went through none, so that a run without a proxy logs as before.
std::string ProxyLine(const THTTPSend& http);

}  // namespace net

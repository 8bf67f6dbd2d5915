#include "net/http_send.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

#include "base/text.h"
#include "net/http_address.h"
#include "net/proxy_choice.h"
#include "net/receive_pacer.h"
#include "net/transfer_state.h"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl's receive buffer for a body streamed to a file (its largest allowed value is 2 MiB).
constexpr long kStreamBufferBytes = 512L * 1024;

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

void Append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) throw std::bad_alloc();
  (void)list.release();
  list.reset(grown);
}

long CurlHttpVersion(const std::string& protocol) {
  return protocol == "1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1;
}

long CurlSslVersion(TSSLType type) {
  switch (type) {
    case LT_TLSv1:
      return CURL_SSLVERSION_TLSv1_0;
    case LT_TLSv1_1:
      return CURL_SSLVERSION_TLSv1_1;
    case LT_TLSv1_2:
      return CURL_SSLVERSION_TLSv1_2;
    case LT_TLSv1_3:
      return CURL_SSLVERSION_TLSv1_3;
    case LT_all:
      break;
  }
  return CURL_SSLVERSION_DEFAULT;
}

struct ProxyAuth {
  unsigned long methods;
  bool logged_on_credentials;
};

// A proxy that names a user gets that user's credentials by whatever scheme it asks for (Basic
// among them). One that names none gets the account's own: Negotiate and NTLM through SSPI on
// Windows (the logged-on user, or the machine's account for a run as SYSTEM), Negotiate through
// GSS-API (a Kerberos ticket) elsewhere; a proxy asking for nothing else answers 407.
ProxyAuth ProxyAuthFor(const std::string& proxy) {
  if (NamesUser(proxy)) return {CURLAUTH_ANY, false};
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  const int features = info != nullptr ? info->features : 0;
  unsigned long methods = 0;
  const bool sspi = (features & CURL_VERSION_SSPI) != 0;
  if ((features & CURL_VERSION_SPNEGO) != 0 && (sspi || (features & CURL_VERSION_GSSAPI) != 0)) {
    methods |= CURLAUTH_NEGOTIATE;
  }
  if (sspi && (features & CURL_VERSION_NTLM) != 0) methods |= CURLAUTH_NTLM;
  if (methods == 0) return {CURLAUTH_BASIC, false};
  return {methods, true};
}

}  // namespace

long TlsOptions() {
#ifdef _WIN32
  return CURLSSLOPT_REVOKE_BEST_EFFORT;
#else
  return 0;
#endif
}

// One easy handle driven by a multi handle of its own, which keeps the open connection between
// requests: the session waits in slices of its own instead of inside libcurl.
struct THTTPSend::Handle {
  Handle() : easy(curl_easy_init()), multi(curl_multi_init()) {
    if (easy == nullptr || multi == nullptr) {
      Release();
      throw std::runtime_error("libcurl could not create a session");
    }
  }
  ~Handle() { Release(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  void Release() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  CURL* easy;
  CURLM* multi;
  // A transfer ran on this handle, so it may hold an open connection.
  bool used = false;
};

THTTPSend::THTTPSend() : handle_(std::make_unique<Handle>()) {}

THTTPSend::~THTTPSend() = default;

void THTTPSend::Clear() {
  Document.Clear();
  Headers.clear();
  MimeType = "text/html";
}

void THTTPSend::CloseConnection() {
  if (!handle_->used) return;
  // libcurl cannot close a cached connection on its own; a new handle has none. The stored
  // cookies move over to it.
  Slist cookies;
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(handle_->easy, CURLINFO_COOKIELIST, &list) == CURLE_OK) cookies.reset(list);
  auto fresh = std::make_unique<Handle>();
  curl_easy_setopt(fresh->easy, CURLOPT_COOKIEFILE, "");
  for (curl_slist* c = cookies.get(); c != nullptr; c = c->next) {
    curl_easy_setopt(fresh->easy, CURLOPT_COOKIELIST, c->data);
  }
  handle_ = std::move(fresh);
}

void THTTPSend::ForgetLastResults() {
  ResultCode = 0;
  ResultString.clear();
  Headers.clear();
  DownloadSize = 0;
  LengthRefused = false;
  BrokeOff = false;
  HeldRefused = false;
  ProxyRefused = false;
  ProxyInUse.clear();
  Sock.LastError = 0;
  Sock.LastErrorDesc.clear();
}

bool THTTPSend::RefusesAddress(const std::string& url) {
  // Refused before libcurl sees the address: it would guess a scheme for one without.
  if (!IsAbsoluteHttpAddress(url)) {
    Document.Clear();
    Sock.LastError = CURLE_UNSUPPORTED_PROTOCOL;
    Sock.LastErrorDesc = "Not an absolute http or https address";
    return true;
  }
  if (IsHttpsAddress(url)) {
    spoke_https_ = true;
  } else if (spoke_https_) {
    Document.Clear();
    Sock.LastError = CURLE_UNSUPPORTED_PROTOCOL;
    Sock.LastErrorDesc = "Plain http refused after https: a redirect may not lower the protection";
    return true;
  }
  return false;
}

namespace {

// Only the lines listed here go out; the empty values take out the ones libcurl adds by itself.
Slist RequestHeaders(const THTTPSend& http, bool sends_body, std::size_t body_size) {
  Slist headers;
  if (http.KeepAlive) {
    if (http.KeepAliveTimeout > 0) Append(headers, "Keep-Alive: " + std::to_string(http.KeepAliveTimeout));
    Append(headers, "Connection: keep-alive");
  } else {
    Append(headers, "Connection: close");
  }
  if (!http.UserAgent.empty()) Append(headers, "User-Agent: " + http.UserAgent);
  const THttpDocument& document = http.Document;
  // A body partly held from an earlier transfer: only its rest, and only if it is still the same.
  if (document.Held() > 0) {
    Append(headers, "Range: bytes=" + std::to_string(document.Held()) + "-");
    if (!document.HeldValidator().empty()) Append(headers, "If-Range: " + document.HeldValidator());
  }
  // A held copy's validators, as the server gave them; a value that could end the line is never sent.
  const auto plain = [](const std::string& value) { return !value.empty() && !base::HoldsLineControl(value); };
  if (document.Held() == 0) {
    if (plain(http.IfNoneMatch)) Append(headers, "If-None-Match: " + http.IfNoneMatch);
    if (plain(http.IfModifiedSince)) Append(headers, "If-Modified-Since: " + http.IfModifiedSince);
  }
  if (sends_body) {
    if (!http.MimeType.empty()) Append(headers, "Content-Type: " + http.MimeType);
    Append(headers, "Content-Length: " + std::to_string(body_size));
  }
  Append(headers, "Accept:");
  Append(headers, "Expect:");
  return headers;
}

// The proxies to try in turn: the chosen one, then the fail-over list.
std::vector<std::string> ProxiesToTry(const ProxyChoice& proxy) {
  std::vector<std::string> candidates{proxy.proxy};
  candidates.insert(candidates.end(), proxy.fallbacks.begin(), proxy.fallbacks.end());
  return candidates;
}

}  // namespace

void THTTPSend::NoteProxyRefusal(long tunnel_code, bool completed) {
  if (ProxyInUse.empty() || (tunnel_code != 407 && !(completed && ResultCode == 407))) return;
  ProxyRefused = true;
  const std::string libcurl_words = Sock.LastErrorDesc;
  Sock.LastErrorDesc =
      "Proxy authentication required (407): the proxy " + ProxyInUse + " accepted none of the credentials offered";
  if (!libcurl_words.empty()) Sock.LastErrorDesc += "; " + libcurl_words;
}

bool THTTPSend::HTTPMethod(const std::string& method, const std::string& url) {
  ForgetLastResults();
  if (RefusesAddress(url)) return false;

  const bool sends_body = (!Document.StreamingToFile() && Document.Size() > 0) || method == "POST" || method == "PUT";
  const std::string body = Document.StreamingToFile() ? std::string() : Document.Bytes();
  Document.Clear();
  const Slist headers = RequestHeaders(*this, sends_body, body.size());

  // The system's answer is asked before the first attempt: a fail-over list is tried in turn.
  const ProxyChoice proxy = ChooseProxy(Proxy, url, [this, &url] {
    return AskSystemProxy ? AskSystemProxy(url, WhileWaiting) : SystemProxyMemo::OfThisRun(url, WhileWaiting);
  });
  const std::vector<std::string> candidates = ProxiesToTry(proxy);

  for (std::size_t attempt = 0;; ++attempt) {
    const std::string& through = candidates[attempt];
    ProxyInUse = proxy.decided && !through.empty() ? ProxyNote(through, proxy.source) : std::string();
    CURL* easy = handle_->easy;
    curl_easy_reset(easy);
    handle_->used = true;
    TransferState transfer(*this);
    char detail[CURL_ERROR_SIZE] = {};
    Prepare(easy, url, method, proxy.decided, through, headers.get(), body, sends_body, detail);
    transfer.Attach(easy);

    std::exception_ptr waiting_error;
    const auto code = static_cast<CURLcode>(RunRequest(transfer, waiting_error));
    long tunnel_code = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel_code);
    // The handle keeps pointers to this call's buffers: drop them before they go.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    if (waiting_error) std::rethrow_exception(waiting_error);
    // Nothing went out through a proxy that could not be reached: the next one of the list gets
    // the same request.
    const bool unreachable = code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT;
    if (unreachable && attempt + 1 < candidates.size()) continue;
    const bool completed = transfer.Finish(code, detail);
    NoteProxyRefusal(tunnel_code, completed);
    return completed;
  }
}

void THTTPSend::Prepare(void* handle, const std::string& url, const std::string& method, bool proxy_decided,
                        const std::string& proxy, curl_slist* headers, const std::string& body, bool sends_body,
                        char* detail) {
  CURL* easy = handle;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  if (proxy_decided) {
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    // No proxy at all for this address, whatever the environment says.
    if (proxy.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  }
  // A SOCKS server asks for no HTTP authentication.
  if (proxy_decided && !proxy.empty() && proxy.rfind("socks", 0) != 0) {
    const ProxyAuth auth = ProxyAuthFor(proxy);
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, auth.methods);
    if (auth.logged_on_credentials) curl_easy_setopt(easy, CURLOPT_PROXYUSERPWD, ":");
  }
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CurlHttpVersion(Protocol));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  // Bodies are stored exactly as they arrive; chunks are taken apart here to learn their lengths.
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, CurlSslVersion(Sock.SSL.SSLType));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, Sock.SSL.VerifyCert ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, Sock.SSL.VerifyCert ? 2L : 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, TlsOptions());
  // The system's roots stay trusted through the default CA path; the file adds its own.
  if (!Sock.SSL.CaFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, Sock.SSL.CaFile.c_str());
  if (Limits.ConnectTimeoutMs > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Limits.ConnectTimeoutMs));
  }
  // The cap is kept by the transfer's own pacer (TransferState), not by libcurl's: libcurl's lets
  // a whole turn of reads through before it looks.
  const bool capped = MaxReceiveBytesPerSecond > 0;
  if (Limits.LowSpeedBytes > 0 && Limits.LowSpeedSeconds > 0) {
    // A transfer the cap itself holds near the low-speed limit is not a stalled one.
    std::int64_t low_speed = Limits.LowSpeedBytes;
    if (capped) low_speed = std::max<std::int64_t>(1, std::min(low_speed, MaxReceiveBytesPerSecond / 2));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(low_speed));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(Limits.LowSpeedSeconds));
  }

  if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (sends_body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
  }

  // A body streamed to disk (the package) comes in large blocks: a few receives and writes per
  // MiB instead of one of each per 16 KiB, libcurl's default.
  if (capped) {
    // The pacer lets one buffer through at once: small ones keep the arrival smooth.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(CappedBufferBytes(MaxReceiveBytesPerSecond)));
  } else if (Document.StreamingToFile()) {
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kStreamBufferBytes);
  }
}

std::string ProxyLine(const THTTPSend& http) {
  if (http.ProxyInUse.empty()) return {};
  std::string line = "Proxy:";
  for (const char c : http.ProxyInUse) line += (c == '\r' || c == '\n') ? ' ' : c;
  return line + "\r\n";
}

namespace {

// Lets a block the cap held back go on once its time has come; false, with the outcome, when
// handing it over failed (a hook's refusal, a body that could not be stored).
bool ResumeHeldBlock(TransferState& transfer, std::optional<CURLcode>& outcome) {
  const auto until = transfer.HeldUntil();
  if (!until || Clock::now() < *until) return true;
  const CURLcode resumed = transfer.Resume();
  if (resumed == CURLE_OK) return true;
  outcome = resumed;
  return false;
}

// How long to wait for the sockets: a slice, or less when a held block may go on sooner.
int PollMs(const TransferState& transfer) {
  const auto until = transfer.HeldUntil();
  if (!until) return kWaitSliceMs;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, kWaitSliceMs));
}

}  // namespace

int THTTPSend::RunRequest(TransferState& transfer, std::exception_ptr& waiting_error) {
  CURL* easy = handle_->easy;
  CURLM* multi = handle_->multi;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  std::optional<CURLcode> outcome;
  Clock::time_point last_call = Clock::now();
  const auto slice = std::chrono::milliseconds(kWaitSliceMs);
  while (!outcome) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      outcome = CURLE_OUT_OF_MEMORY;
      break;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) outcome = message->data.result;
    }
    if (outcome) break;
    if (running == 0) {
      outcome = CURLE_FAILED_INIT;
      break;
    }
    if (!ResumeHeldBlock(transfer, outcome)) break;
    curl_multi_poll(multi, nullptr, 0, PollMs(transfer), nullptr);
    // Only when a slice has passed: a fast transfer loops far more often than a window needs.
    if (WhileWaiting && Clock::now() - last_call >= slice) {
      last_call = Clock::now();
      try {
        WhileWaiting();
      } catch (...) {
        waiting_error = std::current_exception();
        outcome = CURLE_ABORTED_BY_CALLBACK;
      }
    }
  }
  curl_multi_remove_handle(multi, easy);
  return static_cast<int>(*outcome);
}

}  // namespace net

#include "net/http_send.h"

#include <curl/curl.h>

#include <chrono>
#include <charconv>
#include <exception>
#include <optional>

#include "base/text.h"
#include "net/chunked_decoder.h"
#include "net/http_address.h"
#include "net/proxy_choice.h"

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

bool ContainsNoCase(const std::string& text, const std::string& word) {
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (base::StartsWithNoCase(std::string_view(text).substr(i), word)) return true;
  }
  return false;
}

long CurlHttpVersion(const std::string& protocol) {
  return protocol == "1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1;
}

long CurlSslVersion(TSSLType type) {
  switch (type) {
    case LT_TLSv1: return CURL_SSLVERSION_TLSv1_0;
    case LT_TLSv1_1: return CURL_SSLVERSION_TLSv1_1;
    case LT_TLSv1_2: return CURL_SSLVERSION_TLSv1_2;
    case LT_TLSv1_3: return CURL_SSLVERSION_TLSv1_3;
    case LT_all: break;
  }
  return CURL_SSLVERSION_DEFAULT;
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

// The state of one request while libcurl runs it; its callbacks must not let exceptions out.
class THTTPSend::Transfer {
 public:
  explicit Transfer(THTTPSend& session) : session_(session) {}

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->Header(data, size * count);
  }
  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->Body(data, size * count);
  }
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    return static_cast<Transfer*>(self)->Progress(ulnow);
  }
  static int OnRequestReady(void* self, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(self);
    t->request_sent_ = true;
    t->last_activity_ = Clock::now();
    return CURL_PREREQFUNC_OK;
  }
  static int OnNewSocket(void* self, curl_socket_t, curlsocktype) {
    return static_cast<Transfer*>(self)->Notify(HR_ResolvingBegin, "") ? CURL_SOCKOPT_OK : CURL_SOCKOPT_ERROR;
  }

  void SetEasy(CURL* easy) { easy_ = easy; }

  // Sets the session's error from libcurl's outcome; true when the exchange completed.
  bool Finish(CURLcode code, const char* detail) {
    TSock& sock = session_.Sock;
    if (code == CURLE_OK) return true;
    // Only a transfer this session did not give up on itself broke off on the way; an idle
    // connection counts as one.
    session_.BrokeOff = (own_error_ == 0 || own_error_ == CURLE_OPERATION_TIMEDOUT) && !hook_error_;
    if (own_error_ != 0) {
      sock.LastError = own_error_;
      sock.LastErrorDesc = own_error_desc_;
    } else if (code == CURLE_OPERATION_TIMEDOUT && !request_sent_) {
      // Before the request goes out only the connect limit runs; it covers the TLS handshake.
      sock.LastError = code;
      sock.LastErrorDesc = "Connect limit: no connection and TLS handshake within " +
                           std::to_string(session_.Limits.ConnectTimeoutMs) + " ms";
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
      sock.LastError = code;
      sock.LastErrorDesc = "Low-speed limit: below " + std::to_string(session_.Limits.LowSpeedBytes) +
                           " bytes/s for " + std::to_string(session_.Limits.LowSpeedSeconds) + " s";
    } else {
      sock.LastError = static_cast<int>(code);
      sock.LastErrorDesc = detail != nullptr && detail[0] != '\0' ? detail : curl_easy_strerror(code);
      if (sock.LastErrorDesc.ends_with('\n')) sock.LastErrorDesc.pop_back();
    }
    if (hook_error_) std::rethrow_exception(hook_error_);
    return false;
  }

 private:
  // After every block received: without a hook (a run without a window) nothing is built.
  bool NotifyCount(std::size_t length) {
    if (!session_.Sock.OnStatus) return true;
    return Notify(HR_ReadCount, std::to_string(length));
  }

  bool Notify(THookSocketReason reason, const std::string& value) {
    if (!session_.Sock.OnStatus) return true;
    try {
      session_.Sock.OnStatus(session_.Sock, reason, value);
      return true;
    } catch (...) {
      hook_error_ = std::current_exception();
      return false;
    }
  }

  size_t Header(const char* data, size_t length) {
    last_activity_ = Clock::now();
    head_bytes_ += static_cast<std::int64_t>(length);
    if (head_bytes_ > kMemoryAnswerCap) {
      return Fail(CURLE_FILESIZE_EXCEEDED,
                  "Answer head larger than " + std::to_string(kMemoryAnswerCap) + " bytes, the most kept in memory");
    }
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.starts_with("HTTP/")) {
      // A new status line, after an interim answer too: only the last answer's lines are kept.
      session_.Headers.clear();
      session_.DownloadSize = 0;
      chunked_ = false;
      ParseStatusLine(line);
    } else if (line.empty()) {
      if (!StartBody()) return 0;
    } else if (base::StartsWithNoCase(line, "transfer-encoding:") && ContainsNoCase(line, "chunked")) {
      chunked_ = true;
    }
    if (!line.empty()) session_.Headers.push_back(line);
    return NotifyCount(length) ? length : 0;
  }

  void ParseStatusLine(const std::string& line) {
    // "HTTP/1.1 200 OK": the code after the first blank, the reason after the next one.
    session_.ResultCode = 0;
    session_.ResultString.clear();
    std::size_t blank = line.find(' ');
    if (blank == std::string::npos) return;
    std::size_t code_end = line.find(' ', blank + 1);
    const std::string code = line.substr(blank + 1, code_end == std::string::npos ? std::string::npos
                                                                                   : code_end - blank - 1);
    int value = 0;
    const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
    if (ec == std::errc() && end == code.data() + code.size()) session_.ResultCode = value;
    if (code_end != std::string::npos) session_.ResultString = line.substr(code_end + 1);
  }

  // False when the announced length was refused.
  bool StartBody() {
    const int code = session_.ResultCode;
    // Held bytes stay only under the rest of the same body (206) or a redirect's body, which the
    // next request's Clear cuts off again; any other answer is a whole body of its own.
    if (session_.Document.Held() > 0 && code != 206 && (code < 300 || code > 399)) session_.Document.DropHeld();
    if (chunked_) {
      decoder_.emplace([this](std::int64_t chunk) { session_.DownloadSize = chunk; },
                       [this](const char* bytes, std::size_t n) { return Store(bytes, n); });
      return true;
    }
    curl_off_t announced = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0) {
      session_.DownloadSize = announced;
      std::string refusal;
      try {
        if (session_.RefuseAnnouncedLength) refusal = session_.RefuseAnnouncedLength(announced);
      } catch (...) {
        hook_error_ = std::current_exception();
        return false;
      }
      if (!refusal.empty()) {
        session_.LengthRefused = true;
        Fail(CURLE_FILESIZE_EXCEEDED, std::move(refusal));
        return false;
      }
    }
    if (code == 206 && session_.Document.Held() > 0 && !ContinuesHeldBytes()) {
      Fail(CURLE_RANGE_ERROR, "The partial answer does not continue the bytes held");
      return false;
    }
    return true;
  }

  // "Content-Range: bytes FIRST-LAST/TOTAL" must start at the held bytes and end the body.
  bool ContinuesHeldBytes() const {
    for (const std::string& line : session_.Headers) {
      if (!base::StartsWithNoCase(line, "content-range:")) continue;
      std::int64_t first = -1, last = -1, total = -1;
      std::string value = line.substr(line.find(':') + 1);
      const std::size_t unit = value.find("bytes ");
      if (unit == std::string::npos) return false;
      value = value.substr(unit + 6);
      const char* p = value.data();
      const char* end = value.data() + value.size();
      auto number = [&p, end](std::int64_t& out, char then) {
        const auto [next, ec] = std::from_chars(p, end, out);
        if (ec != std::errc() || (then != '\0' && (next == end || *next != then))) return false;
        p = then != '\0' ? next + 1 : next;
        return true;
      };
      if (!number(first, '-') || !number(last, '/') || !number(total, '\0')) return false;
      const std::int64_t held = session_.Document.Held();
      return first == held && last + 1 == total && total - first == session_.DownloadSize;
    }
    return false;
  }

  bool Store(const char* bytes, std::size_t n) {
    THttpDocument& document = session_.Document;
    if (!document.StreamingToFile() && document.Size() + static_cast<std::int64_t>(n) > kMemoryAnswerCap) {
      Fail(CURLE_FILESIZE_EXCEEDED,
           "Answer larger than " + std::to_string(kMemoryAnswerCap) + " bytes, the most kept in memory");
      return false;
    }
    if (!document.Append(bytes, n)) {
      Fail(CURLE_WRITE_ERROR, "The received body could not be stored");
      return false;
    }
    if (session_.StopBeyondAnnounced && document.Size() - document.Held() > session_.DownloadSize) {
      Fail(CURLE_WRITE_ERROR, "More bytes arrived than were announced");
      return false;
    }
    return true;
  }

  // Records the first reason this session gave up the transfer; returns 0 for the callbacks.
  size_t Fail(int code, std::string desc) {
    if (own_error_ == 0) {
      own_error_ = code;
      own_error_desc_ = std::move(desc);
    }
    return 0;
  }

  size_t Body(const char* data, size_t length) {
    last_activity_ = Clock::now();
    if (decoder_) {
      if (!decoder_->Feed(data, length)) return Fail(CURLE_RECV_ERROR, "Malformed chunked body");
    } else if (!Store(data, length)) {
      return 0;
    }
    return NotifyCount(length) ? length : 0;
  }

  int Progress(curl_off_t uploaded) {
    const Clock::time_point now = Clock::now();
    if (uploaded != uploaded_) {
      uploaded_ = uploaded;
      last_activity_ = now;
    }
    if (!request_sent_ || session_.Timeout <= 0) return 0;
    if (now - last_activity_ > std::chrono::milliseconds(session_.Timeout)) {
      Fail(CURLE_OPERATION_TIMEDOUT, "Timeout: no data received for " + std::to_string(session_.Timeout) + " ms");
      return 1;
    }
    return 0;
  }

  THTTPSend& session_;
  CURL* easy_ = nullptr;
  bool request_sent_ = false;
  Clock::time_point last_activity_ = Clock::now();
  curl_off_t uploaded_ = 0;
  bool chunked_ = false;
  std::optional<ChunkedDecoder> decoder_;
  std::int64_t head_bytes_ = 0;
  int own_error_ = 0;
  std::string own_error_desc_;
  std::exception_ptr hook_error_;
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

bool THTTPSend::HTTPMethod(const std::string& method, const std::string& url) {
  ResultCode = 0;
  ResultString.clear();
  Headers.clear();
  DownloadSize = 0;
  LengthRefused = false;
  BrokeOff = false;
  Sock.LastError = 0;
  Sock.LastErrorDesc.clear();

  // Refused before libcurl sees the address: it would guess a scheme for one without.
  if (!IsAbsoluteHttpAddress(url)) {
    Document.Clear();
    Sock.LastError = CURLE_UNSUPPORTED_PROTOCOL;
    Sock.LastErrorDesc = "Not an absolute http or https address";
    return false;
  }
  if (IsHttpsAddress(url)) {
    spoke_https_ = true;
  } else if (spoke_https_) {
    Document.Clear();
    Sock.LastError = CURLE_UNSUPPORTED_PROTOCOL;
    Sock.LastErrorDesc = "Plain http refused after https: a redirect may not lower the protection";
    return false;
  }

  const bool sends_body = (!Document.StreamingToFile() && Document.Size() > 0) || method == "POST" || method == "PUT";
  const std::string body = Document.StreamingToFile() ? std::string() : Document.Bytes();
  Document.Clear();

  CURL* easy = handle_->easy;
  curl_easy_reset(easy);
  handle_->used = true;

  // Only the lines listed here go out; the empty values take out the ones libcurl adds by itself.
  Slist headers;
  if (KeepAlive) {
    if (KeepAliveTimeout > 0) Append(headers, "Keep-Alive: " + std::to_string(KeepAliveTimeout));
    Append(headers, "Connection: keep-alive");
  } else {
    Append(headers, "Connection: close");
  }
  if (!UserAgent.empty()) Append(headers, "User-Agent: " + UserAgent);
  // A body partly held from an earlier transfer: only its rest, and only if it is still the same.
  if (Document.Held() > 0) {
    Append(headers, "Range: bytes=" + std::to_string(Document.Held()) + "-");
    if (!Document.HeldValidator().empty()) Append(headers, "If-Range: " + Document.HeldValidator());
  }
  if (sends_body) {
    if (!MimeType.empty()) Append(headers, "Content-Type: " + MimeType);
    Append(headers, "Content-Length: " + std::to_string(body.size()));
  }
  Append(headers, "Accept:");
  Append(headers, "Expect:");

  Transfer transfer(*this);
  transfer.SetEasy(easy);
  char detail[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  const ProxyChoice proxy = ChooseProxy(Proxy, url, [this, &url] { return platform::SystemProxyFor(url, WhileWaiting); });
  if (proxy.decided) {
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str());
    // No proxy at all for this address, whatever the environment says.
    if (proxy.proxy.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  }
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CurlHttpVersion(Protocol));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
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
  if (Limits.LowSpeedBytes > 0 && Limits.LowSpeedSeconds > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(Limits.LowSpeedBytes));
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
  if (Document.StreamingToFile()) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kStreamBufferBytes);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::OnRequestReady);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Transfer::OnNewSocket);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &transfer);

  std::exception_ptr waiting_error;
  const auto code = static_cast<CURLcode>(RunRequest(waiting_error));
  // The handle keeps pointers to this call's buffers: drop them before they go.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  if (waiting_error) std::rethrow_exception(waiting_error);
  return transfer.Finish(code, detail);
}

int THTTPSend::RunRequest(std::exception_ptr& waiting_error) {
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
    curl_multi_poll(multi, nullptr, 0, kWaitSliceMs, nullptr);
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

#include "net/transfer_state.h"

#include "net/http_answer.h"

namespace net {

void TransferState::Attach(CURL* easy) {
  easy_ = easy;
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TransferState::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TransferState::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &TransferState::OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &TransferState::OnRequestReady);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &TransferState::OnNewSocket);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
  const std::int64_t cap = session_.MaxReceiveBytesPerSecond;
  if (cap > 0) pacer_.emplace(cap, CappedBufferBytes(cap), Clock::now());
}

std::optional<TransferState::Clock::time_point> TransferState::HeldUntil() const {
  if (!paused_) return std::nullopt;
  return pacer_->ReadyAt();
}

CURLcode TransferState::Resume() {
  paused_ = false;
  return curl_easy_pause(easy_, CURLPAUSE_CONT);
}

bool TransferState::Finish(CURLcode code, const char* detail) {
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
    sock.LastErrorDesc = "Low-speed limit: below " + std::to_string(session_.Limits.LowSpeedBytes) + " bytes/s for " +
                         std::to_string(session_.Limits.LowSpeedSeconds) + " s";
  } else {
    sock.LastError = static_cast<int>(code);
    sock.LastErrorDesc = detail != nullptr && detail[0] != '\0' ? detail : curl_easy_strerror(code);
    if (sock.LastErrorDesc.ends_with('\n')) sock.LastErrorDesc.pop_back();
  }
  if (hook_error_) std::rethrow_exception(hook_error_);
  return false;
}

size_t TransferState::OnHeader(char* data, size_t size, size_t count, void* self) {
  return static_cast<TransferState*>(self)->Header(data, size * count);
}

size_t TransferState::OnBody(char* data, size_t size, size_t count, void* self) {
  return static_cast<TransferState*>(self)->Body(data, size * count);
}

int TransferState::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  return static_cast<TransferState*>(self)->Progress(ulnow);
}

int TransferState::OnRequestReady(void* self, char*, char*, int, int) {
  auto* t = static_cast<TransferState*>(self);
  t->request_sent_ = true;
  t->last_activity_ = Clock::now();
  return CURL_PREREQFUNC_OK;
}

int TransferState::OnNewSocket(void* self, curl_socket_t, curlsocktype) {
  return static_cast<TransferState*>(self)->Notify(HR_ResolvingBegin, "") ? CURL_SOCKOPT_OK : CURL_SOCKOPT_ERROR;
}

// After every block received: without a hook (a run without a window) nothing is built.
bool TransferState::NotifyCount(std::size_t length) {
  if (!session_.Sock.OnStatus) return true;
  return Notify(HR_ReadCount, std::to_string(length));
}

bool TransferState::Notify(THookSocketReason reason, const std::string& value) {
  if (!session_.Sock.OnStatus) return true;
  try {
    session_.Sock.OnStatus(session_.Sock, reason, value);
    return true;
  } catch (...) {
    hook_error_ = std::current_exception();
    return false;
  }
}

size_t TransferState::Header(const char* data, size_t length) {
  last_activity_ = Clock::now();
  head_bytes_ += static_cast<std::int64_t>(length);
  if (head_bytes_ > kMemoryAnswerCap) {
    return Fail(CURLE_FILESIZE_EXCEEDED,
                "Answer head larger than " + std::to_string(kMemoryAnswerCap) + " bytes, the most kept in memory");
  }
  const std::string line = WithoutLineEnd(std::string_view(data, length));
  if (IsStatusLine(line)) {
    // A new status line, after an interim answer too: only the last answer's lines are kept.
    session_.Headers.clear();
    session_.DownloadSize = 0;
    chunked_ = false;
    StatusLine status = ParseStatusLine(line);
    session_.ResultCode = status.code;
    session_.ResultString = std::move(status.reason);
  } else if (line.empty()) {
    if (!StartBody()) return 0;
  } else if (AnnouncesChunked(line)) {
    chunked_ = true;
  }
  if (!line.empty()) session_.Headers.push_back(line);
  return NotifyCount(length) ? length : 0;
}

// False when the announced length was refused.
bool TransferState::StartBody() {
  const int code = session_.ResultCode;
  // Held bytes stay only under the rest of the same body (206) or a redirect's body, which the
  // next request's Clear cuts off again; any other answer is a whole body of its own.
  if (session_.Document.Held() > 0 && code != 206 && (code < 300 || code > 399)) session_.Document.DropHeld();
  // Every partial answer, chunked or not, must be the exact rest of the held bytes of the same
  // body: a cache or server that ignores If-Range would otherwise splice another version onto them.
  if (code == 206 && chunked_ && !PartialAnswerFits(kLengthNotAnnounced)) return false;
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
  return code != 206 || PartialAnswerFits(session_.DownloadSize);
}

// False, with the transfer given up before any byte is stored, for a partial answer that does not
// continue the held bytes exactly with the validator they came with. Held bytes are then refused:
// the caller may ask for the whole body again.
bool TransferState::PartialAnswerFits(std::int64_t announced) {
  const THttpDocument& document = session_.Document;
  const bool same_body = document.Held() == 0 || AnswerValidator(session_.Headers) == document.HeldValidator();
  if (same_body && ContinuesHeldBytes(session_.Headers, document.Held(), announced)) return true;
  session_.HeldRefused = document.Held() > 0;
  Fail(CURLE_RANGE_ERROR, same_body ? "The partial answer does not continue the bytes held"
                                    : "The partial answer carries another validator than the bytes held");
  return false;
}

bool TransferState::Store(const char* bytes, std::size_t n) {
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
size_t TransferState::Fail(int code, std::string desc) {
  if (own_error_ == 0) {
    own_error_ = code;
    own_error_desc_ = std::move(desc);
  }
  return 0;
}

size_t TransferState::Body(const char* data, size_t length) {
  last_activity_ = Clock::now();
  // libcurl checks its own cap only between turns of many reads: the cap is kept here, block by
  // block, so that it holds from the first second.
  if (pacer_ && !pacer_->Admit(length, last_activity_)) {
    paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (decoder_) {
    if (!decoder_->Feed(data, length)) return Fail(CURLE_RECV_ERROR, "Malformed chunked body");
  } else if (!Store(data, length)) {
    return 0;
  }
  return NotifyCount(length) ? length : 0;
}

int TransferState::Progress(curl_off_t uploaded) {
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

}  // namespace net

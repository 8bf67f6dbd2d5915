#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "net/chunked_decoder.h"
#include "net/http_send.h"
#include "net/receive_pacer.h"

namespace net {

// The state of one request while libcurl runs it: the answer's head and body go into the
// session's results as they arrive, and the first reason the session gives the transfer up is
// kept for Finish. libcurl calls in through C callbacks, which must not let exceptions out: an
// exception from a hook of the session is held and rethrown by Finish.
class TransferState {
 public:
  explicit TransferState(THTTPSend& session) : session_(session) {}
  TransferState(const TransferState&) = delete;
  TransferState& operator=(const TransferState&) = delete;

  // Points the easy handle's header, body, progress, request-ready and new-socket callbacks at
  // this state, which must outlive the transfer.
  void Attach(CURL* easy);

  // Sets the session's error from libcurl's outcome; true when the exchange completed. Rethrows
  // an exception a hook let out.
  bool Finish(CURLcode code, const char* detail);

  using Clock = std::chrono::steady_clock;

  // While the cap holds a block of the body back (the transfer paused): when it may go on.
  std::optional<Clock::time_point> HeldUntil() const;
  // Lets the held block go on (libcurl hands it over again, here); libcurl's outcome.
  CURLcode Resume();

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow);
  static int OnRequestReady(void* self, char*, char*, int, int);
  static int OnNewSocket(void* self, curl_socket_t, curlsocktype);

  bool NotifyCount(std::size_t length);
  bool Notify(THookSocketReason reason, const std::string& value);
  size_t Header(const char* data, size_t length);
  bool StartBody();
  bool PartialAnswerFits(std::int64_t announced);
  bool Store(const char* bytes, std::size_t n);
  size_t Fail(int code, std::string desc);
  size_t Body(const char* data, size_t length);
  int Progress(curl_off_t uploaded);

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
  // Only for a capped transfer.
  std::optional<ReceivePacer> pacer_;
  bool paused_ = false;
};

}  // namespace net

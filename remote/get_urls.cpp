#include "remote/get_urls.h"

#include <algorithm>

#include "base/text.h"
#include "remote/exchange_lines.h"
#include "remote/redirect_location.h"
#include "remote/session_preparation.h"
#include "remote/user_agents.h"

namespace remote {
namespace {

constexpr int kTries = 6;
constexpr std::chrono::milliseconds kPauseStep{500};

}  // namespace

void TGet::PreparaHTTP(net::THTTPSend& http, const std::string& sMimeType) {
  PrepareServiceSession(http);
  http.UserAgent = kDirectoryUserAgent;
  const std::string mime = base::TrimControl(sMimeType);
  http.MimeType = mime.empty() ? "application/json" : mime;
}

bool TGet::RetornoOK(const net::THTTPSend& http) {
  return http.Sock.LastError == 0 && http.ResultCode >= 100 && http.ResultCode <= 299;
}

std::string TGet::GetUrl(const ServiceContext& context, const std::string& sChave) {
  std::string result;
  // Without a usable base the key's name alone would be taken for a host: nobody is asked.
  if (!config::UrlDirectoryUsable(context.settings.url_directory)) return result;
  std::string url = context.settings.url_directory + sChave + ".json";
  net::THTTPSend http;
  http.Sock.SSL.CaFile = context.settings.ca_file;
  http.Limits = context.transfer_limits;
  http.Proxy = context.settings.proxy;
  http.WhileWaiting = context.keep_responsive;

  PreparaHTTP(http, "");
  bool ok = http.HTTPMethod("GET", url);
  if (TakeRedirect(http, url)) {
    // Sent even to an empty address: that request fails and the retries below take over.
    PreparaHTTP(http, "");
    ok = http.HTTPMethod("GET", url);
  }
  // Only a request that did not complete is tried again; an error status is an answer.
  for (int attempt = 1; !ok && attempt < kTries; ++attempt) {
    context.pause(attempt * kPauseStep);
    PreparaHTTP(http, "");
    ok = http.HTTPMethod("GET", url);
  }
  if (RetornoOK(http)) {
    std::string text = http.Document.Bytes();
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    if (base::UpperAscii(text) != "NULL") result = text;
  } else if (context.lookup_failed) {
    // A refusing proxy and a missing publisher look alike to the caller: the status tells them apart.
    context.lookup_failed(sChave, ExchangeLines(http) + "Url:" + base::EscapeControl(url));
  }
  return result;
}

}  // namespace remote

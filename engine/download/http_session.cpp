#include <algorithm>
#include <climits>

#include "base/text.h"
#include "engine/dtm_update.h"
#include "net/http_send.h"
#include "remote/redirect_location.h"
#include "remote/session_preparation.h"
#include "remote/user_agents.h"

namespace engine {
namespace {

int ToBar(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT_MAX)); }

}  // namespace

void TdtmUpdate::ConfiguraHTTP(net::THTTPSend& http, const std::string& sMimeType) {
  remote::PrepareServiceSession(http);
  http.UserAgent = remote::kUpdaterUserAgent;
  const std::string mime = base::TrimControl(sMimeType);
  if (!mime.empty()) http.MimeType = mime;
  http.Sock.SSL.CaFile = settings_.ca_file;
  http.Limits = services_.transfer_limits;
  http.Proxy = settings_.proxy;
  http.WhileWaiting = [this] { ProcessMessagesUnderWindow(); };
}

bool TdtmUpdate::DownloadOK(const net::THTTPSend& http) const {
  return http.Sock.LastError == 0 && http.ResultCode >= 100 && http.ResultCode <= 299;
}

void TdtmUpdate::AttachProgress(net::THTTPSend& http) {
  if (iModo != 0) return;
  http.Sock.OnStatus = [this](net::TSock& sender, net::THookSocketReason reason, const std::string& value) {
    StatusHTTP(sender, reason, value);
  };
  httpAtual = &http;
}

std::optional<bool> TdtmUpdate::FollowRedirect(net::THTTPSend& http, std::string& sUrl, const std::string& sMimeType) {
  if (!remote::TakeRedirect(http, sUrl) || sUrl.empty()) return std::nullopt;
  ConfiguraHTTP(http, sMimeType);
  AttachProgress(http);
  return http.HTTPMethod("GET", sUrl);
}

void TdtmUpdate::StatusHTTP(net::TSock&, net::THookSocketReason reason, const std::string&) {
  if (pgbProgresso == nullptr || httpAtual == nullptr) return;
  try {
    if (reason == net::HR_ResolvingBegin) pgbProgresso->SetMax(0);
    // A resumed body counts its held bytes too, so the bar starts where the last run ended.
    if (reason == net::HR_ReadCount && pgbProgresso->Max() == 0 && httpAtual->DownloadSize > 0) {
      pgbProgresso->SetMax(ToBar(httpAtual->Document.Held() + httpAtual->DownloadSize));
    }
    if (pgbProgresso->Max() > 0) {
      const int received = ToBar(httpAtual->Document.Size());
      // Repainting on every socket event would slow the transfer: only when the bar moves.
      if (received != pgbProgresso->Position()) host_.ProcessMessages();
      pgbProgresso->SetPosition(received);
    }
  } catch (...) {
    // The bar is a courtesy: whatever goes wrong with it, the transfer goes on.
  }
}

}  // namespace engine

#include "remote/report_session.h"

#include "remote/user_agents.h"

namespace remote {

void PreparaSessaoRelatorio(net::THTTPSend& http, const Settings& settings) {
  http.Clear();
  http.UserAgent = kAgenteAtualizacao;
  http.Protocol = "1.1";
  http.KeepAlive = true;
  http.Sock.SSL.SSLType = net::LT_all;
  http.Sock.SSL.VerifyCert = true;
  http.Sock.SSL.CaFile = settings.ca_file;
}

}  // namespace remote

#include "remote/push.h"

#include "base/text.h"
#include "net/http_send.h"
#include "platform/system_info.h"
#include "remote/base64.h"
#include "remote/build_number.h"
#include "remote/day_number.h"
#include "remote/db_controle.h"
#include "remote/get_urls.h"
#include "remote/nivel_cliente.h"
#include "remote/param_file.h"
#include "remote/report_queue.h"
#include "remote/report_session.h"

namespace remote {
namespace {

constexpr std::size_t kComputerNameBuffer = 16;

void AddField(std::string& body, const char* name, const std::string& value) {
  body += name;
  body += '=';
  body += value;
  body += base::kCrLf;
}

// Posts one report body. False when the collector could not be reached or failed on its side
// (no connection, time-out, a 5xx answer, a proxy that refused its credentials with 407): the
// report may then be sent again later. Any other answer means the collector has had its say.
bool PostaRelatorio(const ServiceContext& context, const std::string& url, const std::string& body) {
  net::THTTPSend http;
  PrepareReportSession(http, context);
  http.MimeType = "application/x-www-form-urlencoded";
  http.Document.Assign(body);
  http.HTTPMethod("POST", url);
  return http.Sock.LastError == 0 && !http.ProxyRefused && http.ResultCode > 0 && http.ResultCode < 500;
}

}  // namespace

std::string TPush::GetNomePC() noexcept {
  try {
    const std::string env = platform::EnvironmentVariable("COMPUTERNAME");
    if (!base::TrimControl(env).empty()) return env;
    const auto name = platform::SystemComputerName(kComputerNameBuffer);
    return name ? base::TrimControl(*name) : "FALHA";
  } catch (...) {
    return "FALHA";
  }
}

void TPush::SendErro(const ServiceContext& context, const std::string& sOperacao, const std::string& sMensagem) {
  if (TNivelCliente::GetNivelPorBase(context, "VEXABASE") == TNivelCliente::kNoReports) return;
  const std::string url = TGet::GetUrl(context, "URLPOSTERROS");
  if (url.empty()) return;

  const std::int32_t codigo = TDB::GetControle(context);
  std::int32_t cliente = codigo;
  std::string erro;
  if (codigo > 2) {
    erro = sMensagem + base::kCrLf + "NOMEPC:" + GetNomePC();
  } else {
    TParamRec rec;
    TParam::GetParamFile("VEXABASE", rec);
    cliente = rec.iControle;
    erro = sMensagem + base::kCrLf + "CGC:" + rec.sCGC + base::kCrLf + "RAZAO:" + rec.sRazaoSocial + base::kCrLf +
           "NOMEPC:" + GetNomePC();
  }
  std::string body;
  AddField(body, "cliente", std::to_string(cliente));
  AddField(body, "data", DayNumberText(context.now()));
  AddField(body, "programa", Base64(base::FileNamePart(context.program_path) + "-" + std::to_string(kBuildNumber)));
  AddField(body, "operacao", Base64(sOperacao));
  AddField(body, "erro", Base64(erro));

  // A collector out of reach gets the report, exactly as it is now, at the start of a later run.
  if (!PostaRelatorio(context, url, body)) ReportQueue(context).Add(body);
}

void TPush::ResendQueued(const ServiceContext& context) {
  ReportQueue queue(context);
  std::vector<ReportQueue::Report> pending = queue.Pending();
  if (pending.empty()) return;
  // The client's level may have changed since: a silenced client's reports are not sent at all.
  if (TNivelCliente::GetNivelPorBase(context, "VEXABASE") == TNivelCliente::kNoReports) {
    for (const auto& report : pending) queue.Remove(report);
    return;
  }
  const std::string url = TGet::GetUrl(context, "URLPOSTERROS");
  if (url.empty()) return;
  for (const auto& report : pending) {
    if (!PostaRelatorio(context, url, report.body)) return;  // still out of reach: the rest waits too
    queue.Remove(report);
  }
}

}  // namespace remote

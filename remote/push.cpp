#include "remote/push.h"

#include "net/http_send.h"
#include "platform/system_info.h"
#include "remote/base64.h"
#include "remote/build_number.h"
#include "remote/day_number.h"
#include "remote/db_controle.h"
#include "remote/get_urls.h"
#include "remote/nivel_cliente.h"
#include "remote/param_file.h"
#include "remote/report_session.h"
#include "remote/text.h"

namespace remote {
namespace {

constexpr std::size_t kBufferNomePC = 16;

void AddField(std::string& body, const char* name, const std::string& value) {
  body += name;
  body += '=';
  body += value;
  body += kCrLf;
}

}  // namespace

std::string TPush::GetNomePC() noexcept {
  try {
    const std::string env = platform::EnvironmentVariable("COMPUTERNAME");
    if (!TrimControl(env).empty()) return env;
    const auto name = platform::SystemComputerName(kBufferNomePC);
    return name ? TrimControl(*name) : "FALHA";
  } catch (...) {
    return "FALHA";
  }
}

void TPush::SendErro(const ServiceContext& context, const std::string& sOperacao, const std::string& sMensagem) {
  if (TNivelCliente::GetNivelPorBase(context, "VEXABASE") == TNivelCliente::kSemRelatorio) return;
  const std::string url = TGet::GetUrl(context, "URLPOSTERROS");
  if (url.empty()) return;

  net::THTTPSend http;
  const std::int32_t codigo = TDB::GetControle(context);
  std::int32_t cliente = codigo;
  std::string erro;
  if (codigo > 2) {
    erro = sMensagem + kCrLf + "NOMEPC:" + GetNomePC();
  } else {
    TParamRec rec;
    TParam::GetParamFile("VEXABASE", rec);
    cliente = rec.iControle;
    erro = sMensagem + kCrLf + "CGC:" + rec.sCGC + kCrLf + "RAZAO:" + rec.sRazaoSocial + kCrLf + "NOMEPC:" + GetNomePC();
  }
  std::string body;
  AddField(body, "cliente", std::to_string(cliente));
  AddField(body, "data", DayNumberText(context.now()));
  AddField(body, "programa", Base64(FileNamePart(context.program_path) + "-" + std::to_string(kBuildNumber)));
  AddField(body, "operacao", Base64(sOperacao));
  AddField(body, "erro", Base64(erro));

  PreparaSessaoRelatorio(http, context);
  http.MimeType = "application/x-www-form-urlencoded";
  http.Document.Assign(body);
  // A lost report is not retried: the failure it describes is logged by the caller anyway.
  http.HTTPMethod("POST", url);
}

}  // namespace remote

/*
 * Finds a client's reporting level by reading the client code from the identity file and asking
 * the client-control database about it over HTTPS.
 */
#include "remote/nivel_cliente.h"

#include <cstdio>

#include "base/text.h"
#include "net/http_send.h"
#include "remote/param_file.h"
#include "remote/report_session.h"

namespace remote {

int TNivelCliente::GetNivelPorBase(const ServiceContext& context, const std::string& sBase) {
  TParamRec rec;
  // Throws when the file exists but cannot be read, and the exception passes on to the caller.
  TParam::GetParamFile(sBase, rec);
  // Both markers are negative: handed on to GetNivelCliente they would give 0 instead of 10 or 11.
  if (rec.iControle == TParam::kNoFile) return 10;
  if (rec.iControle == TParam::kInvalidCode) return 11;
  return GetNivelCliente(context, rec.iControle);
}

std::string TNivelCliente::LevelAddress(const ServiceContext& context, std::int32_t iControle) {
  char codigo[16];
  // Code 123 becomes "000123"; longer codes are not cut.
  std::snprintf(codigo, sizeof codigo, "%06d", static_cast<int>(iControle));
  return context.settings.client_control_url + "/CLIENTES/" + codigo +
         "/NIVEL.json?auth=" + context.settings.client_control_secret.Reveal();
}

int TNivelCliente::GetNivelCliente(const ServiceContext& context, std::int32_t iControle) {
  int nivel = 0;
  if (iControle < 3) return nivel;
  // The address carries the access secret: it only travels encrypted. A plain address counts
  // as a database that did not answer.
  if (base::UpperAscii(context.settings.client_control_url.substr(0, 8)) != "HTTPS://") return nivel;
  net::THTTPSend http;
  PrepareReportSession(http, context);
  http.HTTPMethod("GET", LevelAddress(context, iControle));
  const std::string body = http.Document.Bytes();
  // A 200 answer whose body is no number silences the client, while any other status leaves 0.
  if (http.ResultCode == 200) nivel = base::StrToIntDef(body, kNoReports);
  return nivel;
}

}  // namespace remote

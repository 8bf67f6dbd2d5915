/*
 * Turns a finished 7-Zip run into the failure text that ExtractPackage throws, where empty means
 * success.
 */
#include "engine/extraction/extraction_outcome.h"

#include "base/text.h"

namespace engine {

std::string ExtractionErrorText(const std::string& sSaidaErro) {
  std::string sTexto;
  std::size_t inicio = 0;
  while (inicio < sSaidaErro.size()) {
    std::size_t fim = sSaidaErro.find('\n', inicio);
    if (fim == std::string::npos) fim = sSaidaErro.size();
    std::string sLinha = sSaidaErro.substr(inicio, fim - inicio);
    if (sLinha.ends_with('\r')) sLinha.pop_back();
    if (inicio > 0) sTexto += base::kCrLf;
    sTexto += sLinha;
    // Steps past the line feed, so a final one adds no empty line: "a\r\nb\n" gives "a", CR LF,
    // "b".
    inicio = fim + 1;
  }
  return base::TrimControl(sTexto);
}

std::string ExtractionFailure(const platform::CapturedRun& run, const std::string& sPrograma) {
  if (!run.started) return "Unable to start \"" + sPrograma + "\"";
  std::string sErro = ExtractionErrorText(run.err);
  // Error text makes the run a failure even when the exit code is 0.
  if (!sErro.empty()) return sErro;
  // A silent tool has succeeded only when it also ended well.
  if (run.signal || run.exit_code != 0) {
    return "\"" + sPrograma + "\" ended with " + run.HowItEnded() + " and wrote no error text";
  }
  return {};
}

}  // namespace engine

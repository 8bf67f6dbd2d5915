#include "engine/files/path_replace.h"

#include "platform/text_case.h"

namespace engine {

std::string ReplaceFirstNoCase(const std::string& sTexto, const std::string& sDe, const std::string& sPara) {
  const std::string sTextoUpper = platform::UpperCase(sTexto);
  const std::string sDeUpper = platform::UpperCase(sDe);
  // Upper-casing may change a text's length in bytes; then only an exact match can be placed.
  const bool bMesmoTamanho = sTextoUpper.size() == sTexto.size() && sDeUpper.size() == sDe.size();
  const std::size_t pos = bMesmoTamanho ? sTextoUpper.find(sDeUpper) : sTexto.find(sDe);
  if (sDe.empty() || pos == std::string::npos) return sTexto;
  return sTexto.substr(0, pos) + sPara + sTexto.substr(pos + sDe.size());
}

}  // namespace engine

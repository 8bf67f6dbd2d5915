#include "engine/apply/rollback_text.h"

#include "base/text.h"

namespace engine {

std::string RollbackText(const RollbackOutcome& r) {
  if (r.Complete()) {
    return "A instalação foi reposta na versão anterior: " + std::to_string(r.restored) + " arquivo(s) de volta, " +
           std::to_string(r.added_removed) + " arquivo(s) novo(s) removido(s)";
  }
  std::string sTexto = "A instalação não pôde ser reposta por inteiro; não voltaram à versão anterior:";
  for (const std::string& sArquivo : r.not_restored) sTexto += base::kCrLf + sArquivo;
  return sTexto;
}

}  // namespace engine

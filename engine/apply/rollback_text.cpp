#include "engine/apply/rollback_text.h"

#include "base/text.h"

namespace engine {

std::string TextoReposicao(const Reposicao& r) {
  if (r.Completa()) {
    return "A instalação foi reposta na versão anterior: " + std::to_string(r.iRepostos) +
           " arquivo(s) de volta, " + std::to_string(r.iNovosRemovidos) + " arquivo(s) novo(s) removido(s)";
  }
  std::string sTexto = "A instalação não pôde ser reposta por inteiro; não voltaram à versão anterior:";
  for (const std::string& sArquivo : r.aNaoRepostos) sTexto += base::kCrLf + sArquivo;
  return sTexto;
}

}  // namespace engine

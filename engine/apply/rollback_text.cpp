#include "engine/apply/rollback_text.h"

#include "base/text.h"

namespace engine {
namespace {

std::string Listed(const std::vector<std::string>& files) {
  std::string sTexto;
  for (const std::string& sArquivo : files) sTexto += base::kCrLf + sArquivo;
  return sTexto;
}

}  // namespace

std::string RollbackText(const RollbackOutcome& r) {
  if (!r.damage.empty()) {
    return "O diário da atualização está danificado e não pôde ser lido por inteiro (" + r.damage +
           "); nada foi reposto nem removido, e as versões guardadas foram mantidas";
  }
  std::string sTexto;
  if (r.Complete()) {
    sTexto = "A instalação foi reposta na versão anterior: " + std::to_string(r.restored) + " arquivo(s) de volta, " +
             std::to_string(r.added_removed) + " arquivo(s) novo(s) removido(s)";
  } else {
    sTexto = "A instalação não pôde ser reposta por inteiro; não voltaram à versão anterior:" + Listed(r.not_restored);
  }
  if (!r.left_changed.empty()) {
    sTexto += base::kCrLf + std::string(kChangedSinceLeft) + Listed(r.left_changed);
  }
  return sTexto;
}

}  // namespace engine

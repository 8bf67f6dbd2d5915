/*
 * Turns a rollback's outcome into Portuguese text: a damage notice alone, or a summary to which
 * the files left untouched are appended.
 */
#include "engine/apply/rollback_text.h"

#include "base/text.h"

namespace engine {
namespace {

std::string Listed(const std::vector<std::string>& files) {
  std::string text;
  // The break goes before each path, so a list joins straight onto its heading's colon; an empty
  // list adds nothing.
  for (const std::string& file : files) text += base::kCrLf + file;
  return text;
}

}  // namespace

std::string RollbackText(const RollbackOutcome& r) {
  // Damage returns at once, leaving the counts and lists out.
  if (!r.damage.empty()) {
    return "O diário da atualização está danificado e não pôde ser lido por inteiro (" + r.damage +
           "); nada foi reposto nem removido, e as versões guardadas foram mantidas";
  }
  std::string text;
  if (r.Complete()) {
    text = "A instalação foi reposta na versão anterior: " + std::to_string(r.restored) + " arquivo(s) de volta, " +
           std::to_string(r.added_removed) + " arquivo(s) novo(s) removido(s)";
  } else {
    text = "A instalação não pôde ser reposta por inteiro; não voltaram à versão anterior:" + Listed(r.not_restored);
  }
  if (!r.left_changed.empty()) {
    text += base::kCrLf + std::string(kChangedSinceLeft) + Listed(r.left_changed);
  }
  return text;
}

}  // namespace engine

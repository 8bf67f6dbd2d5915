#include <string_view>
#include <unordered_map>

#include "base/text.h"
#include "engine/dtm_update.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text_case.h"

namespace engine {
namespace {

// The part of a listed folder below the listing's root; the listing gives every path with the root
// as it was passed.
std::string_view AbaixoDaRaiz(std::string_view sPasta, const std::string& sRaiz) {
  return sPasta.starts_with(sRaiz) ? sPasta.substr(sRaiz.size()) : sPasta;
}

bool ContainsAny(const std::string& text, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    if (!entry.empty() && text.find(entry) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

void TdtmUpdate::ListarArquivos(const std::string& sPasta, const std::vector<std::string>& aExtencoes,
                                const std::vector<std::string>& aDirEscape, bool bApagar) {
  fdmArquivos.Clear();
  std::string sRaiz = sPasta;
  if (!sRaiz.ends_with('\\') && !sRaiz.ends_with('/')) sRaiz += platform::kPathDelim;
  // In delete mode links are removed as links; otherwise none leads out of the tree. The files come
  // folder by folder: a folder's test is made once for all its files, and a file's full path is
  // made only when it is taken.
  std::vector<std::string> aIlegiveis;
  const std::vector<platform::FolderFiles> aPastas = platform::ListFilesByFolder(sRaiz, bApagar, &aIlegiveis);
  std::size_t iTotal = 0;
  for (const platform::FolderFiles& pasta : aPastas) iTotal += pasta.names.size();
  // Files of a folder that cannot be opened would be missing from the update without a word.
  if (!aIlegiveis.empty()) {
    std::string sPastas;
    for (const std::string& sIlegivel : aIlegiveis) sPastas += (sPastas.empty() ? "\"" : "; \"") + sIlegivel + "\"";
    GravaLogErro("Falha(16) ListarArquivos" + std::string(base::kCrLf) + std::to_string(aIlegiveis.size()) +
                 " folder(s) that could not be listed: " + base::EscapeControl(sPastas));
  }

  if (UnderWindow()) {
    pgbProgresso->SetStyle(pbstNormal);
    pgbProgresso->SetMax(static_cast<int>(iTotal));
  }
  if (!bApagar) fdmArquivos.Reserve(iTotal);
  const bool bTodos = aExtencoes.empty() || aExtencoes.front().empty() || aExtencoes.front() == "*.*";
  // A tree holds few distinct extensions: each one's test against the list is made once.
  std::unordered_map<std::string, bool> aExtensaoAceita;

  std::size_t i = 0;
  for (const platform::FolderFiles& pasta : aPastas) {
    // Only the folders below the listed one count: an installation that itself lies below a
    // folder named like a left-out one ("D:\Suporte\Vexa\") is listed all the same.
    const bool bPastaFora =
        !bApagar && !bTodos && ContainsAny(platform::UpperCase(AbaixoDaRaiz(pasta.folder, sRaiz)), aDirEscape);
    for (const std::string& sNome : pasta.names) {
      if (bApagar) {
        platform::RemoveFile(pasta.folder + sNome);
      } else if (bTodos) {
        fdmArquivos.Append(pasta.folder + sNome);
      } else if (!bPastaFora) {
        auto [aceita, nova] = aExtensaoAceita.try_emplace(
            platform::UpperCase(base::ExtensionPart(sNome, base::ExtensionDelimiters::kSlashes)), false);
        if (nova) aceita->second = ContainsAny(aceita->first, aExtencoes);
        if (aceita->second) fdmArquivos.Append(pasta.folder + sNome);
      }
      if (UnderWindow()) {
        pgbProgresso->SetPosition(static_cast<int>(i));
        host_.ProcessMessages();
      }
      ++i;
    }
  }
}

}  // namespace engine

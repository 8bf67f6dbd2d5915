/*
 * Deletes and copies files that running programs may hold open. Deletion and replacement try again
 * after growing pauses, while the plain copy gets a single try. Failures travel as
 * std::runtime_error until a shared test on the file's path decides whether the update may go on
 * without that file. A file to delete or a source to copy that does not exist counts as nothing to
 * do.
 */
#include <chrono>
#include <stdexcept>
#include <string_view>

#include "base/text.h"
#include "engine/dtm_update.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/text_case.h"

namespace engine {
namespace {

constexpr int kDeleteTries = 10;
constexpr std::chrono::milliseconds kPassoPausa{50};

// Files other programs of the product keep open, whose failures the update lives with.
bool IsTolerated(const std::string& sArquivo) {
  const std::string sUpper = platform::UpperCase(sArquivo);
  // DLL may stand anywhere in the extension; the other two names match anywhere in the path,
  // folders included.
  return base::ExtensionPart(sUpper, base::ExtensionDelimiters::kSlashesAndColon).find("DLL") !=
             std::string_view::npos ||
         sUpper.find("VEXASCRIPT.EXE") != std::string::npos || sUpper.find("SALVA_CENTER") != std::string::npos;
}

std::string MensagemSistema(const platform::OsError& erro) {
  if (erro.code == 0) return "An operating system call failed.";
  return "System error, (OS Code " + std::to_string(erro.code) + "):" + base::kCrLf + erro.message;
}

}  // namespace

void TdtmUpdate::DeleteFileAux(const std::string& sArquivo) {
  if (!platform::FileExists(sArquivo)) return;
  AppAberto(sArquivo, true);
  int iTentativa = 0;
  while (!platform::RemoveFile(sArquivo)) {
    ++iTentativa;
    // The pause grows by 50 ms a try, from 50 to 500, so a file that stays locked costs 2750 ms
    // before the loop gives up.
    services_.pause(iTentativa * kPassoPausa);
    AppAberto(sArquivo, true);
    if (iTentativa >= kDeleteTries) {
      // Read right after the process walk, as the tolerance rule expects.
      const platform::OsError erro = platform::LastOsError();
      // This return leaves the file in place, so a normal return does not prove that it is gone.
      if (erro.code == platform::kErrorNoMoreFiles || IsTolerated(sArquivo)) return;
      throw std::runtime_error("Falha DeleteFileAux:\"" + sArquivo + "\"" + base::kCrLf + MensagemSistema(erro));
    }
  }
}

void TdtmUpdate::ReplaceFileRetrying(const std::string& sOrigem, const std::string& sDestino) {
  if (!platform::FileExists(sOrigem)) return;
  // As many tries and pauses as a deletion gets: 50, 100, ... 500 ms between them.
  for (int iTentativa = 0;; ++iTentativa) {
    try {
      CopyOrThrow(sOrigem, sDestino);
      return;
    } catch (const std::runtime_error& e) {
      // Failures 0 to 9 are each followed by a pause; the one at 10 ends the loop at once.
      if (iTentativa >= kDeleteTries) {
        if (!IsTolerated(sDestino)) throw;
        // The update goes on without it, but an installation left partly old must say so.
        GravaLogErro("Falha(23) Atualizar05" + std::string(base::kCrLf) + "\"" + sDestino +
                     "\" keeps its old version: it could be neither replaced nor renamed" + base::kCrLf + e.what());
        return;
      }
      services_.pause((iTentativa + 1) * kPassoPausa);
      EndByPath(sDestino);
    }
  }
}

void TdtmUpdate::CopyFileAux(const std::string& sOrigem, const std::string& sDestino) {
  if (!platform::FileExists(sOrigem)) return;
  try {
    CopyOrThrow(sOrigem, sDestino);
  } catch (const std::runtime_error&) {
    // A tolerated failure is dropped here without a log entry, unlike in ReplaceFileRetrying.
    if (!IsTolerated(sDestino)) throw;
  }
}

void TdtmUpdate::CopyOrThrow(const std::string& sOrigem, const std::string& sDestino) {
  EndByPath(sOrigem);
  EndByPath(sDestino);
  std::string sErro;
  // The folder has to exist before the copy; if it cannot be made, the copy is not tried and the
  // error names the folder instead.
  if (!platform::CreateFolders(base::FolderPart(sDestino))) {
    sErro = "Unable to create directory \"" + base::FolderPart(sDestino) + "\"";
  } else if (!PlaceCopyOf(sOrigem, sDestino)) {
    sErro = "Unable to copy \"" + sOrigem + "\" to \"" + sDestino + "\": " + platform::LastOsError().message;
  }
  if (!sErro.empty()) throw std::runtime_error("Falha CopyFileAux" + std::string(base::kCrLf) + sErro);
}

}  // namespace engine

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "base/text.h"
#include "engine/delta/delta_file.h"
#include "engine/delta/release_rebuild.h"
#include "engine/download/current_session.h"
#include "engine/download/delta_address.h"
#include "engine/download/download_room.h"
#include "engine/download/kept_delta.h"
#include "engine/download/kept_package.h"
#include "engine/download/package_signature.h"
#include "engine/dtm_update.h"
#include "engine/installed_version.h"
#include "engine/work_names.h"
#include "net/http_answer.h"
#include "net/http_send.h"
#include "platform/files.h"
#include "platform/own_files.h"
#include "platform/paths.h"
#include "platform/program_mode.h"
#include "remote/redirect_location.h"
#include "trust/file_sha256.h"

namespace engine {
namespace {

constexpr const char* kMimeDelta = "application/octet-stream";

// Why a delta was not used, as a short line: the full package follows, so it is no failure.
class NoDelta : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every file of the release taken as it is: what a kept delta's manifest says of the release it
// rebuilt, checked against the files kept from that rebuild.
DeltaManifest AsKeptRelease(DeltaManifest manifest) {
  for (DeltaEntry& entry : manifest.entries) {
    if (entry.kind == DeltaEntry::Kind::kFolder) continue;
    entry.kind = DeltaEntry::Kind::kSame;
    entry.base_sha256 = entry.sha256;
  }
  return manifest;
}

std::string Exchange(const net::THTTPSend& http) {
  return "ResultCode:" + std::to_string(http.ResultCode) + " LastError:" + std::to_string(http.Sock.LastError);
}

}  // namespace

bool TdtmUpdate::DownloadDelta(const std::string& sUrl, std::int32_t iVersaoSite) {
  prepared_release_.reset();
  const std::optional<std::int32_t> instalada = InstalledVersion(sPastaNova);
  if (!instalada || iVersaoSite <= 0 || *instalada > iVersaoSite) return false;
  const KeptDelta kept(sPastaNova);
  const std::string sDelta = kept.DeltaPath();
  const std::string sParcial = sDelta + ".part";
  const std::string sPreparo = sPastaNova + kRebuildFolderName + platform::kPathDelim;
  const std::string sRelease = sPreparo + kPackageTopFolder + platform::kPathDelim;
  const auto vez = [this] { ProcessMessagesUnderWindow(); };

  // The installed version is the published one: only a delta kept from its rebuild can say, by a
  // question to the server, that nothing changed.
  std::optional<KeptDelta::Record> guardado;
  if (*instalada == iVersaoSite) {
    guardado = kept.Offer(iVersaoSite, vez);
    if (!guardado) return false;
  } else {
    kept.Forget();
  }
  const std::int32_t iDe = guardado ? guardado->from : *instalada;
  std::string sUrlDelta = guardado ? guardado->url : DeltaAddress(sUrl, iDe, iVersaoSite);

  try {
    platform::RemoveFile(sParcial);
    std::string why;
    if (!platform::MakeOwnFolder(sPreparo, &why) || !platform::EmptyFolder(sPreparo)) {
      throw NoDelta("the folder \"" + sPreparo + "\" cannot be used: " + why);
    }
    PackageSignature assinatura(*this, sUrlDelta, iVersaoSite, iDe);
    try {
      assinatura.Fetch();
    } catch (const std::exception& e) {
      throw NoDelta(base::EscapeControl(base::TrimControl(e.what())));
    }

    std::optional<std::int64_t> iTamanho;
    std::string sDigest;
    std::string etag = guardado ? guardado->etag : "", last_modified = guardado ? guardado->last_modified : "";
    bool bInalterado = false;
    {
      net::THTTPSend http;
      ForgetCurrentSession esquece(*this);
      trust::RunningSha256 hash;
      std::string inicio;
      const std::optional<std::int64_t> assinado = assinatura.SignedSize();
      const auto pede = [&](const std::string& url) {
        ConfiguraHTTP(http, kMimeDelta);
        http.MaxReceiveBytesPerSecond = TransferCap();
        http.StopBeyondAnnounced = true;
        if (guardado) {
          http.IfNoneMatch = guardado->etag;
          http.IfModifiedSince = guardado->last_modified;
        }
        http.RefuseAnnouncedLength = [&](std::int64_t anunciado) -> std::string {
          if (assinado && anunciado != *assinado) return "its length is not the signed size";
          const std::optional<std::uint64_t> livre =
              services_.free_space ? services_.free_space(sPastaNova) : std::nullopt;
          if (livre && static_cast<std::uint64_t>(anunciado) > RoomForPackage(*livre).largest_package) {
            return "it does not fit on the volume";
          }
          return {};
        };
        inicio.clear();
        hash.Restart();
        http.Document.StreamToFile(sParcial);
        http.Document.SetTap([&](std::int64_t offset, const char* data, std::size_t length) {
          if (offset == 0) hash.Restart();
          hash.Update(data, length);
          if (inicio.size() < 64) inicio.append(data, std::min<std::size_t>(length, 64 - inicio.size()));
          TellProgress(ProgressKind::kDownload, offset + static_cast<std::int64_t>(length), http.DownloadSize);
        });
        AttachProgress(http);
        const auto progresso = http.Sock.OnStatus;
        // A server that answers every address with a page is told apart by the first bytes: the
        // transfer of what is no delta ends there.
        http.Sock.OnStatus = [&, progresso](net::TSock& sock, net::THookSocketReason reason, const std::string& value) {
          if (http.ResultCode == 200 && !StartsLikeDelta(inicio.data(), inicio.size())) {
            throw NoDelta("the answer is not a delta");
          }
          if (progresso) progresso(sock, reason, value);
        };
        try {
          http.HTTPMethod("GET", url);
        } catch (const NoDelta&) {
          http.Document.StreamToMemory();
          throw;
        }
      };
      pede(sUrlDelta);
      if (http.ResultCode > 299 && http.ResultCode < 400 && http.ResultCode != 304) {
        sUrlDelta = remote::LocationValue(http.Headers);
        if (sUrlDelta.empty()) throw NoDelta("a redirect without a Location (" + Exchange(http) + ")");
        pede(sUrlDelta);
      }
      const std::int64_t recebidos = http.Document.Size();
      http.Document.StreamToMemory();
      if (guardado && http.ResultCode == 304 && http.Sock.LastError == 0) {
        bInalterado = true;
        iTamanho = guardado->size;
        sDigest = guardado->sha256;
      } else {
        if (http.Sock.LastError != 0 || http.ResultCode != 200 || http.DownloadSize <= 0 ||
            recebidos != http.DownloadSize) {
          throw NoDelta("none published (" + Exchange(http) + ", " + std::to_string(recebidos) + " of " +
                        std::to_string(http.DownloadSize) + " bytes)");
        }
        if (!platform::RenameReplacing(sParcial, sDelta)) throw NoDelta("cannot name \"" + sDelta + "\"");
        iTamanho = recebidos;
        sDigest = hash.HexSoFar();
        etag = net::AnswerHeader(http.Headers, "etag");
        last_modified = net::AnswerHeader(http.Headers, "last-modified");
      }
    }
    platform::RemoveFile(sParcial);
    try {
      // An unsigned delta is as good as the package only when the package is unsigned too: a
      // signature taken off a delta must not get its bytes past a signed package's check. Asked
      // once a delta is here, so that a server without deltas is asked nothing more.
      if (!assinatura.Active() && settings_.signature_mode != config::SignatureMode::kOff) {
        PackageSignature pacote(*this, sUrl, iVersaoSite);
        pacote.Fetch();
        if (pacote.Active()) throw NoDelta("the package is signed and the delta is not");
      }
      assinatura.CheckPackage(sDelta, *iTamanho);
    } catch (const NoDelta&) {
      throw;
    } catch (const std::exception& e) {
      throw NoDelta(base::EscapeControl(base::TrimControl(e.what())));
    }
    DeltaManifest manifest = ReadDeltaManifest(sDelta, iDe, iVersaoSite);
    if (bInalterado) manifest = AsKeptRelease(std::move(manifest));
    // The rebuilt release and its backup must leave the volume the reserve a package run leaves.
    std::uint64_t iRelease = 0;
    for (const DeltaEntry& entry : manifest.entries) iRelease += static_cast<std::uint64_t>(entry.size);
    if (const auto livre = services_.free_space ? services_.free_space(sPastaNova) : std::nullopt) {
      const std::uint64_t reserva = RoomForPackage(*livre).reserve;
      if (*livre < reserva || 2 * iRelease > *livre - reserva) throw NoDelta("the release does not fit on the volume");
    }
    const RebuildCounts feitos = RebuildRelease(
        sDelta, manifest, {sPastaTemp + kPackageTopFolder + platform::kPathDelim, GetPastaApp()}, sRelease, vez);
    // Where the system keeps permission bits, each file gets those an extraction would have given.
    const std::string sGuardada = sPastaTemp + kPackageTopFolder + platform::kPathDelim;
    for (const DeltaEntry& entry : manifest.entries) {
      if (entry.kind == DeltaEntry::Kind::kFolder) continue;
      std::string relativo = entry.path;
      std::replace(relativo.begin(), relativo.end(), '/', platform::kPathDelim);
      const std::string modelo = platform::KindOf(sGuardada + relativo) == platform::PathKind::kRegular
                                     ? sGuardada + relativo
                                     : GetPastaApp() + relativo;
      platform::GiveProgramMode(sRelease + relativo, modelo);
    }
    prepared_release_ = sRelease;
    // The package kept from before is of an older version: its room goes to this one.
    KeptPackage(sPastaNova, sPastaNova + kPackageFileName).Forget();
    platform::RemoveFile(sPastaNova + kPackageFileName);
    kept.Remember({sUrlDelta, etag, last_modified, sDigest, *iTamanho, iDe, iVersaoSite});
    if (bInalterado) {
      Note("Pacote diferencial inalterado no servidor: a versão " + std::to_string(iVersaoSite) +
           " guardada foi conferida (SHA-256 de " + std::to_string(feitos.files) +
           " arquivos) e reaproveitada, nada foi baixado");
    } else {
      Note("Pacote diferencial da versão " + std::to_string(iDe) + " para a " + std::to_string(iVersaoSite) + ": " +
           std::to_string(*iTamanho) + " bytes baixados; " + std::to_string(feitos.files) + " arquivos refeitos (" +
           std::to_string(feitos.patched) + " corrigidos, " + std::to_string(feitos.whole) + " inteiros, " +
           std::to_string(feitos.same) + " iguais) e conferidos");
    }
    return true;
  } catch (const std::exception& e) {
    // Nothing of the attempt stays: the package is downloaded as always.
    prepared_release_.reset();
    platform::RemoveFile(sParcial);
    platform::EmptyFolder(sPreparo);
    kept.Forget();
    Note("Pacote diferencial da versão " + std::to_string(iDe) + " para a " + std::to_string(iVersaoSite) +
         " não usado (" + base::EscapeControl(base::TrimControl(e.what())) + "); o pacote completo será baixado");
    return false;
  }
}

}  // namespace engine

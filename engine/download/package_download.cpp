#include <optional>
#include <stdexcept>

#include "base/text.h"
#include "config/settings.h"
#include "engine/download/current_session.h"
#include "engine/download/download_room.h"
#include "engine/download/kept_delta.h"
#include "engine/download/kept_package.h"
#include "engine/download/package_signature.h"
#include "engine/download/partial_package.h"
#include "engine/dtm_update.h"
#include "engine/work_names.h"
#include "net/http_send.h"
#include "platform/files.h"
#include "platform/own_files.h"
#include "remote/get_urls.h"
#include "remote/push.h"

namespace engine {
namespace {

constexpr const char* kMimePacote = "application/x-7z-compressed";

// What a server sent is escaped: it must not end a line of the report or the run log.
std::string Resultado(const net::THTTPSend& http) {
  return "ResultCode:" + std::to_string(http.ResultCode) + base::kCrLf +
         "ResultString:" + base::EscapeControl(http.ResultString) + base::kCrLf +
         "LastError:" + std::to_string(http.Sock.LastError) + base::kCrLf +
         "LastErrorDesc:" + base::EscapeControl(http.Sock.LastErrorDesc) + base::kCrLf + net::ProxyLine(http);
}

std::string Endereco(const std::string& sUrl) { return "Url:" + base::EscapeControl(sUrl); }

}  // namespace

bool TdtmUpdate::DownloadVEXA() {
  // Without a usable URL directory nobody is asked anything, and the run stops here with a text
  // that says what to mend; no report can be sent without the directory.
  const std::string sProblema = config::UrlDirectoryProblem(settings_, GetPastaApp() + config::kSettingsFileName);
  if (!sProblema.empty()) {
    GravaLogErro("Falha(02) DownloadVEXA05" + std::string(base::kCrLf) + sProblema);
    throw config::SettingsError(sProblema);
  }
  std::string sUrl = remote::TGet::GetUrl(services_, "URLDOWNLOADVEXA");
  if (sUrl.empty()) return false;
  bool result = false;
  if (UnderWindow()) pgbProgresso->SetStyle(pbstNormal);
  try {
    const std::int32_t iVersaoSite = GetVersaoSITE();
    GetVersaoBAIXADA();
    platform::CreateFolders(sPastaNova);
    const std::string sPacote = sPastaNova + kPackageFileName;
    if (platform::FileExists(sPacote) && !platform::RegularFileExists(sPacote)) {
      throw std::runtime_error("\"" + sPacote + "\" is a folder, not the update package");
    }
    const bool bPoupa = settings_.reuse_unchanged_package;
    // A delta from the installed version costs a fraction of the package; any trouble with it
    // leaves the package to be downloaded as always.
    if (bPoupa && DownloadDelta(sUrl, iVersaoSite)) {
      SetVersaoBAIXADA(iVersaoSite);
      if (iModo == 0) host_.ProcessMessages();
      return true;
    }
    KeptDelta(sPastaNova).Forget();
    // The package an earlier run checked is offered to the server by its validators; held from
    // the check of its bytes on, so what the server calls unchanged is what gets extracted.
    KeptPackage guardado(sPastaNova, sPacote);
    std::optional<KeptPackage::Record> kept;
    if (bPoupa && platform::KindOf(sPacote) == platform::PathKind::kRegular) {
      package_hold_.emplace(sPacote);
      kept = guardado.Offer(sUrl, [this] { ProcessMessagesUnderWindow(); });
      if (kept && !package_hold_->Unchanged()) kept.reset();
    }
    if (!kept) {
      package_hold_.reset();
      guardado.Forget();
      DeleteFileAux(sPacote);
      if (platform::FileExists(sPacote)) return false;
    }
    // The signature's address is the published one, whatever a redirect makes of the package's.
    PackageSignature assinatura(*this, sUrl, iVersaoSite);
    assinatura.Fetch();
    if (iModo == 0) host_.ProcessMessages();
    {
      // Declared before the session, so the session has closed the file when it is removed.
      PartialPackage parcial(sPacote + ".part");
      net::THTTPSend http;
      ForgetCurrentSession esquece(*this);
      ConfiguraHTTP(http, kMimePacote);
      http.MaxReceiveBytesPerSecond = TransferCap();  // kept by a redirect's ConfiguraHTTP
      http.StopBeyondAnnounced = true;
      std::optional<std::uint64_t> iLivre;
      http.RefuseAnnouncedLength = [this, &iLivre](std::int64_t iAnunciado) -> std::string {
        iLivre = services_.free_space ? services_.free_space(sPastaNova) : std::nullopt;
        if (!iLivre) return {};
        // Refused before its first byte is written: the package, its extraction and the backup
        // must leave the volume its reserve.
        const DownloadRoom room = RoomForPackage(*iLivre);
        if (static_cast<std::uint64_t>(iAnunciado) <= room.largest_package) return {};
        return "The package does not fit: the run needs " + std::to_string(kRunUsesPackageTimes) +
               " times its size (the package, its extraction and the backup) and the volume keeps " +
               std::to_string(room.reserve) + " bytes free";
      };
      // A transfer an earlier run could not finish asks only for the rest.
      const std::string sUrlPublicado = sUrl;
      if (const auto anterior = parcial.Resumable(sUrlPublicado, [this] { ProcessMessagesUnderWindow(); })) {
        http.Document.ResumeFile(parcial.path(), anterior->held, anterior->validator);
        assinatura.PrimeHeldBytes(parcial.path(), anterior->held);
      } else {
        http.Document.StreamToFile(parcial.path());
        if (kept) {
          http.IfNoneMatch = kept->etag;
          http.IfModifiedSince = kept->last_modified;
        }
      }
      const net::THttpDocument::Tap hash = assinatura.Active() ? assinatura.Tap() : net::THttpDocument::Tap();
      http.Document.SetTap([&](std::int64_t offset, const char* data, std::size_t length) {
        if (hash) hash(offset, data, length);
        parcial.Follow(http, sUrlPublicado, offset, data, length);
        TellProgress(ProgressKind::kDownload, offset + static_cast<std::int64_t>(length),
                     http.Document.Held() + http.DownloadSize);
      });
      AttachProgress(http);
      http.HTTPMethod("GET", sUrl);
      FollowRedirect(http, sUrl, kMimePacote);
      if (kept && http.ResultCode == 304 && http.Sock.LastError == 0) {
        // Unchanged on the server: the kept bytes, checked again above and held since, are the package.
        http.Document.StreamToMemory();
        PackageUnchanged(sPacote);
        assinatura.CheckPackage(sPacote, kept->size);
        Note("Pacote inalterado no servidor (" + std::to_string(kept->size) +
             " bytes, SHA-256 conferido): o pacote guardado foi reaproveitado, nada foi baixado");
      } else {
        // Anything else is a new package (or a server that ignores validators, or a failure): the
        // kept one is let go, and replaced only by a new one that passed its checks, so that a
        // failed exchange leaves it for the next run to offer again.
        if (kept) {
          package_hold_.reset();
          kept.reset();
        }
        if (http.HeldRefused) {
          // A partial answer that does not continue the held bytes (a server or cache that ignores
          // If-Range, another version of the package): nothing of it was appended. The held bytes
          // go, and the whole package is asked for again in this run.
          parcial.Forget();
          http.Document.StreamToFile(parcial.path());
          sUrl = sUrlPublicado;
          http.HTTPMethod("GET", sUrl);
          FollowRedirect(http, sUrl, kMimePacote);
        }
        const std::int64_t iRecebidos = http.Document.Size();
        // The whole body's length: a resumed answer announces only its rest.
        const std::int64_t iAnunciado = http.Document.Held() + http.DownloadSize;
        http.Document.StreamToMemory();
        if (http.LengthRefused && iLivre) {
          throw std::runtime_error(
              "ERRO-001" + std::string(base::kCrLf) + "Download size:" + std::to_string(http.DownloadSize) +
              base::kCrLf + "Free space:" + std::to_string(*iLivre) + base::kCrLf +
              "Document size:" + std::to_string(iRecebidos) + base::kCrLf + Resultado(http) + Endereco(sUrl));
        }
        if (iRecebidos != iAnunciado) {
          if (http.BrokeOff && iRecebidos < iAnunciado) parcial.Keep(iRecebidos);
          throw std::runtime_error(
              "ERRO-001" + std::string(base::kCrLf) + "Download size:" + std::to_string(iAnunciado) + base::kCrLf +
              "Document size:" + std::to_string(iRecebidos) + base::kCrLf + Resultado(http) + Endereco(sUrl));
        }
        if (!DownloadOK(http)) {
          throw std::runtime_error("ERRO-002" + std::string(base::kCrLf) + Resultado(http) + Endereco(sUrl));
        }
        const std::string sDigest = parcial.DigestOfFirst(iRecebidos);
        // Named as the package and held before its check: what is checked is what 7-Zip reads.
        guardado.Forget();
        parcial.BecomePackage(sPacote);
        package_hold_.emplace(sPacote);
        if (!package_hold_->Unchanged()) {
          throw std::runtime_error("The update package \"" + sPacote + "\" cannot be held against change");
        }
        assinatura.CheckPackage(sPacote, iRecebidos);
        if (bPoupa && !sDigest.empty()) guardado.Remember(http, sUrlPublicado, iRecebidos, sDigest, iVersaoSite);
      }
    }
    SetVersaoBAIXADA(iVersaoSite);
    result = true;
    if (iModo == 0) host_.ProcessMessages();
  } catch (const std::exception& e) {
    // A package that failed its check goes: nothing may extract it.
    if (package_hold_) {
      package_hold_.reset();
      KeptPackage(sPastaNova, sPastaNova + kPackageFileName).Forget();
      DeleteFileAux(sPastaNova + kPackageFileName);
    }
    SetVersaoBAIXADA(kFailedVersion);
    result = FailStep({"DownloadVEXA04", "Falha(02) DownloadVEXA05", "Falha ao fazer download"}, e.what());
  }
  return result;
}

}  // namespace engine

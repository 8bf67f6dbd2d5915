#include "engine/download/package_download.h"

#include <optional>
#include <stdexcept>

#include "base/text.h"
#include "config/settings.h"
#include "engine/download/current_session.h"
#include "engine/download/download_room.h"
#include "engine/download/kept_delta.h"
#include "engine/download/package_signature.h"
#include "engine/download/partial_package.h"
#include "engine/dtm_update.h"
#include "engine/work_names.h"
#include "net/http_send.h"
#include "platform/files.h"
#include "platform/own_files.h"
#include "remote/exchange_lines.h"
#include "remote/get_urls.h"
#include "remote/push.h"

namespace engine {
namespace {

constexpr const char* kMimePackage = "application/x-7z-compressed";

std::string AddressLine(const std::string& url) { return "Url:" + base::EscapeControl(url); }

}  // namespace

PackageDownload::PackageDownload(TdtmUpdate& engine, std::string published_url, std::int32_t published_version)
    : engine_(engine),
      published_url_(std::move(published_url)),
      url_(published_url_),
      version_(published_version),
      package_path_(engine.sPastaNova + kPackageFileName),
      reuse_(engine.settings().reuse_unchanged_package),
      kept_package_(engine.sPastaNova, package_path_) {}

bool PackageDownload::Run() {
  if (!OfferKeptPackage()) return false;
  // The signature's address is the published one, whatever a redirect makes of the package's.
  PackageSignature signature(engine_, published_url_, version_);
  signature.Fetch();
  if (engine_.iModo == 0) engine_.host_.ProcessMessages();
  Transfer(signature);
  return true;
}

bool PackageDownload::OfferKeptPackage() {
  // The package an earlier run checked is offered to the server by its validators, and only for
  // the version it was kept for: a cache's wrong "not modified" cannot make it pass for another.
  // Held from the check of its bytes on, so what the server calls unchanged is what gets extracted.
  if (reuse_ && platform::KindOf(package_path_) == platform::PathKind::kRegular) {
    engine_.package_hold_.emplace(package_path_);
    kept_ = kept_package_.Offer(url_, version_, [this] { engine_.ProcessMessagesUnderWindow(); });
    if (kept_ && !engine_.package_hold_->Unchanged()) kept_.reset();
  }
  if (kept_) return true;
  engine_.package_hold_.reset();
  kept_package_.Forget();
  engine_.DeleteFileAux(package_path_);
  return !platform::FileExists(package_path_);
}

void PackageDownload::Transfer(PackageSignature& signature) {
  // Declared before the session, so the session has closed the file when it is removed.
  // The file is created here, before the request: in the folder checked right now.
  engine_.ThrowIfWorkFolderMoved(engine_.sPastaNova);
  PartialPackage partial(package_path_ + ".part", [this] { return !engine_.WorkFolderMoved(engine_.sPastaNova); });
  net::THTTPSend http;
  ForgetCurrentSession forget(engine_);
  std::optional<std::uint64_t> free_space;
  Prepare(http, partial, signature, free_space);
  http.HTTPMethod("GET", url_);
  engine_.FollowRedirect(http, url_, kMimePackage);
  if (kept_ && http.ResultCode == 304 && http.Sock.LastError == 0) {
    ReuseKeptPackage(http, signature);
  } else {
    TakeNewPackage(http, partial, signature, free_space);
  }
}

void PackageDownload::Prepare(net::THTTPSend& http, PartialPackage& partial, PackageSignature& signature,
                              std::optional<std::uint64_t>& free_space) {
  engine_.ConfiguraHTTP(http, kMimePackage);
  http.MaxReceiveBytesPerSecond = engine_.TransferCap();  // kept by a redirect's ConfiguraHTTP
  http.StopBeyondAnnounced = true;
  http.RefuseAnnouncedLength = [this, &free_space](std::int64_t announced) -> std::string {
    free_space = engine_.DownloadFolderFreeSpace();
    if (!free_space) return {};
    // Refused before its first byte is written: the package, its extraction and the backup
    // must leave the volume its reserve.
    const DownloadRoom room = RoomForPackage(*free_space);
    if (static_cast<std::uint64_t>(announced) <= room.largest_package) return {};
    return "The package does not fit: the run needs " + std::to_string(kRunUsesPackageTimes) +
           " times its size (the package, its extraction and the backup) and the volume keeps " +
           std::to_string(room.reserve) + " bytes free";
  };
  // A transfer an earlier run could not finish asks only for the rest.
  if (const auto earlier = partial.Resumable(published_url_, [this] { engine_.ProcessMessagesUnderWindow(); })) {
    http.Document.ResumeFile(partial.path(), earlier->held, earlier->validator);
    signature.PrimeHeldBytes(partial.path(), earlier->held);
  } else {
    http.Document.StreamToFile(partial.path());
    if (kept_) {
      http.IfNoneMatch = kept_->etag;
      http.IfModifiedSince = kept_->last_modified;
    }
  }
  const net::THttpDocument::Tap hash = signature.Active() ? signature.Tap() : net::THttpDocument::Tap();
  http.Document.SetTap([this, hash, &http, &partial](std::int64_t offset, const char* data, std::size_t length) {
    if (hash) hash(offset, data, length);
    partial.Follow(http, published_url_, offset, data, length);
    engine_.TellProgress(ProgressKind::kDownload, offset + static_cast<std::int64_t>(length),
                         http.Document.Held() + http.DownloadSize);
  });
  engine_.AttachProgress(http);
}

void PackageDownload::ReuseKeptPackage(net::THTTPSend& http, PackageSignature& signature) {
  // Unchanged on the server: the kept bytes, checked again above and held since, are the package.
  http.Document.StreamToMemory();
  engine_.PackageUnchanged(package_path_);
  signature.CheckPackage(package_path_, kept_->size);
  engine_.Note("Pacote inalterado no servidor (" + std::to_string(kept_->size) +
               " bytes, SHA-256 conferido): o pacote guardado foi reaproveitado, nada foi baixado");
}

void PackageDownload::TakeNewPackage(net::THTTPSend& http, PartialPackage& partial, PackageSignature& signature,
                                     const std::optional<std::uint64_t>& free_space) {
  // Anything else is a new package (or a server that ignores validators, or a failure): the
  // kept one is let go, and replaced only by a new one that passed its checks, so that a
  // failed exchange leaves it for the next run to offer again.
  if (kept_) {
    engine_.package_hold_.reset();
    kept_.reset();
  }
  if (http.HeldRefused) {
    // A partial answer that does not continue the held bytes (a server or cache that ignores
    // If-Range, another version of the package): nothing of it was appended. The held bytes
    // go, and the whole package is asked for again in this run.
    partial.Forget();
    http.Document.StreamToFile(partial.path());
    url_ = published_url_;
    http.HTTPMethod("GET", url_);
    engine_.FollowRedirect(http, url_, kMimePackage);
  }
  const std::int64_t received = http.Document.Size();
  // The whole body's length: a resumed answer announces only its rest.
  const std::int64_t announced = http.Document.Held() + http.DownloadSize;
  http.Document.StreamToMemory();
  const std::string crlf = base::kCrLf;
  if (http.LengthRefused && free_space) {
    throw std::runtime_error("ERRO-001" + crlf + "Download size:" + std::to_string(http.DownloadSize) + crlf +
                             "Free space:" + std::to_string(*free_space) + crlf + "Document size:" +
                             std::to_string(received) + crlf + remote::ExchangeAndProxyLines(http) + AddressLine(url_));
  }
  if (received != announced) {
    if (http.BrokeOff && received < announced) partial.Keep(received);
    throw std::runtime_error("ERRO-001" + crlf + "Download size:" + std::to_string(announced) + crlf +
                             "Document size:" + std::to_string(received) + crlf + remote::ExchangeAndProxyLines(http) +
                             AddressLine(url_));
  }
  if (!engine_.DownloadOK(http))
    throw std::runtime_error("ERRO-002" + crlf + remote::ExchangeAndProxyLines(http) + AddressLine(url_));
  const std::string digest = partial.DigestOfFirst(received);
  // Named as the package and held before its check: what is checked is what 7-Zip reads. The
  // transfer may have lasted long: the folder is asked for again.
  engine_.ThrowIfWorkFolderMoved(engine_.sPastaNova);
  kept_package_.Forget();
  partial.BecomePackage(package_path_);
  engine_.package_hold_.emplace(package_path_);
  if (!engine_.package_hold_->Unchanged()) {
    throw std::runtime_error("The update package \"" + package_path_ + "\" cannot be held against change");
  }
  signature.CheckPackage(package_path_, received);
  if (reuse_ && !digest.empty() && !engine_.WorkFolderMoved(engine_.sPastaNova))
    kept_package_.Remember(http, published_url_, received, digest, version_);
}

bool TdtmUpdate::DownloadVEXA() {
  // Without a usable URL directory nobody is asked anything, and the run stops here with a text
  // that says what to mend; no report can be sent without the directory.
  const std::string sProblema = config::UrlDirectoryProblem(settings_, GetPastaApp() + config::kSettingsFileName);
  if (!sProblema.empty()) {
    GravaLogErro("Falha(02) DownloadVEXA05" + std::string(base::kCrLf) + sProblema);
    throw config::SettingsError(sProblema);
  }
  const std::string sUrl = remote::TGet::GetUrl(services_, "URLDOWNLOADVEXA");
  if (sUrl.empty()) return false;
  const StepFailure failure{"DownloadVEXA04", "Falha(02) DownloadVEXA05", "Falha ao fazer download"};
  // Not even the failure's version is recorded through a work folder that is not the updater's own.
  if (const std::optional<std::string> moved = WorkFolderMoved(sPastaNova, WhenMissing::kMake)) {
    return FailStep(failure, *moved);
  }
  bool result = false;
  if (UnderWindow()) pgbProgresso->SetStyle(pbstNormal);
  try {
    const std::int32_t iVersaoSite = GetVersaoSITE();
    // The answer may have taken long: the folder is asked for again where it is used.
    ThrowIfWorkFolderMoved(sPastaNova);
    GetVersaoBAIXADA();
    const std::string sPacote = sPastaNova + kPackageFileName;
    if (platform::FileExists(sPacote) && !platform::RegularFileExists(sPacote)) {
      throw std::runtime_error("\"" + sPacote + "\" is a folder, not the update package");
    }
    // A delta from the installed version costs a fraction of the package; any trouble with it
    // leaves the package to be downloaded as always.
    if (!settings_.reuse_unchanged_package || !DownloadDelta(sUrl, iVersaoSite)) {
      KeptDelta(sPastaNova).Forget();
      if (!PackageDownload(*this, sUrl, iVersaoSite).Run()) return false;
    }
    ThrowIfWorkFolderMoved(sPastaNova);
    SetVersaoBAIXADA(iVersaoSite);
    result = true;
    if (iModo == 0) host_.ProcessMessages();
  } catch (const std::exception& e) {
    const bool checked_package = package_hold_.has_value();
    package_hold_.reset();
    // Nothing is done by name in a folder whose name leads elsewhere now.
    if (!WorkFolderMoved(sPastaNova)) {
      // A package that failed its check goes: nothing may extract it.
      if (checked_package) {
        KeptPackage(sPastaNova, sPastaNova + kPackageFileName).Forget();
        DeleteFileAux(sPastaNova + kPackageFileName);
      }
      SetVersaoBAIXADA(kFailedVersion);
    }
    result = FailStep(failure, e.what());
  }
  return result;
}

}  // namespace engine

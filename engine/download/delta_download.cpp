#include "engine/download/delta_download.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "base/text.h"
#include "engine/download/current_session.h"
#include "engine/download/delta_address.h"
#include "engine/download/download_room.h"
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
#include "remote/exchange_lines.h"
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

std::string ShortLine(const char* what) { return base::EscapeControl(base::TrimControl(what)); }

}  // namespace

// The delta as the server gave it, or the kept one it called unchanged, with what to record of it.
struct DeltaDownload::Fetched {
  KeptDelta::Record record;
  bool unchanged = false;
};

// One exchange for the delta and what follows its bytes as they are written.
struct DeltaDownload::Transfer {
  net::THTTPSend http;
  trust::RunningSha256 hash;
  std::string first_bytes;
  std::optional<std::int64_t> signed_size;
};

DeltaDownload::DeltaDownload(TdtmUpdate& engine, std::string package_url, std::int32_t published_version,
                             std::int32_t installed_version, Hooks hooks)
    : engine_(engine),
      package_url_(std::move(package_url)),
      version_(published_version),
      installed_(installed_version),
      hooks_(std::move(hooks)),
      kept_(engine.sPastaNova),
      delta_path_(kept_.DeltaPath()),
      partial_path_(delta_path_ + ".part"),
      rebuild_folder_(engine.sPastaNova + kRebuildFolderName + platform::kPathDelim),
      release_folder_(rebuild_folder_ + kPackageTopFolder + platform::kPathDelim),
      kept_release_(engine.sPastaTemp + kPackageTopFolder + platform::kPathDelim) {}

std::optional<std::string> DeltaDownload::Run() {
  if (!TakeKeptDelta()) return std::nullopt;
  from_ = offered_ ? offered_->from : installed_;
  delta_url_ = offered_ ? offered_->url : DeltaAddress(package_url_, from_, version_);
  try {
    PrepareRebuildFolder();
    PackageSignature signature(engine_, delta_url_, version_, from_);
    try {
      signature.Fetch();
    } catch (const std::exception& e) {
      throw NoDelta(ShortLine(e.what()));
    }
    const Fetched fetched = Fetch(signature);
    platform::RemoveFile(partial_path_);
    CheckSignature(signature, fetched.record.size);
    DeltaManifest manifest = ReadDeltaManifest(delta_path_, from_, version_);
    if (fetched.unchanged) manifest = AsKeptRelease(std::move(manifest));
    CheckRoom(manifest);
    const RebuildCounts counts = Rebuild(manifest);
    Record(fetched, counts);
    return release_folder_;
  } catch (const std::exception& e) {
    Abandon(e.what());
    return std::nullopt;
  }
}

bool DeltaDownload::TakeKeptDelta() {
  // The installed version is the published one: only a delta kept from its rebuild can say, by a
  // question to the server, that nothing changed.
  if (installed_ == version_) {
    offered_ = kept_.Offer(version_, hooks_.keep_responsive);
    return offered_.has_value();
  }
  kept_.Forget();
  return true;
}

bool DeltaDownload::NoLinkOnTheWay(const std::string& path) const {
  return platform::NoLinkBelow(CheckedFrom(engine_.GetPastaApp(), engine_.sPastaNova), path);
}

void DeltaDownload::PrepareRebuildFolder() const {
  std::string why = platform::kRefusedLink;
  if (!NoLinkOnTheWay(partial_path_)) throw NoDelta("the folder \"" + engine_.sPastaNova + "\" cannot be used: " + why);
  platform::RemoveFile(partial_path_);
  if (!NoLinkOnTheWay(rebuild_folder_) || !platform::MakeOwnFolder(rebuild_folder_, &why) ||
      !platform::EmptyFolder(rebuild_folder_)) {
    throw NoDelta("the folder \"" + rebuild_folder_ + "\" cannot be used: " + why);
  }
}

DeltaDownload::Fetched DeltaDownload::Fetch(const PackageSignature& signature) {
  Fetched fetched;
  KeptDelta::Record& record = fetched.record;
  record.url = delta_url_;
  record.from = from_;
  record.version = version_;
  if (offered_) {
    record.etag = offered_->etag;
    record.last_modified = offered_->last_modified;
  }
  Transfer transfer;
  transfer.signed_size = signature.SignedSize();
  ForgetCurrentSession forget(engine_);
  net::THTTPSend& http = transfer.http;
  Request(transfer, record.url);
  // Asked with the kept delta's validators, a 304 is the answer.
  if (remote::TakeRedirect(http, record.url, remote::NotModified::kAnswer)) {
    if (record.url.empty()) throw NoDelta("a redirect without a Location (" + remote::ExchangeSummary(http) + ")");
    Request(transfer, record.url);
  }
  const std::int64_t received = http.Document.Size();
  http.Document.StreamToMemory();
  if (offered_ && http.ResultCode == 304 && http.Sock.LastError == 0) {
    fetched.unchanged = true;
    record.size = offered_->size;
    record.sha256 = offered_->sha256;
    return fetched;
  }
  if (http.Sock.LastError != 0 || http.ResultCode != 200 || http.DownloadSize <= 0 || received != http.DownloadSize) {
    throw NoDelta("none published (" + remote::ExchangeSummary(http) + ", " + std::to_string(received) + " of " +
                  std::to_string(http.DownloadSize) + " bytes)");
  }
  if (!NoLinkOnTheWay(partial_path_) || !NoLinkOnTheWay(delta_path_) ||
      !platform::RenameReplacing(partial_path_, delta_path_)) {
    throw NoDelta("cannot name \"" + delta_path_ + "\"");
  }
  record.size = received;
  record.sha256 = transfer.hash.HexSoFar();
  record.etag = net::AnswerHeader(http.Headers, "etag");
  record.last_modified = net::AnswerHeader(http.Headers, "last-modified");
  return fetched;
}

void DeltaDownload::Request(Transfer& transfer, const std::string& url) {
  net::THTTPSend& http = transfer.http;
  engine_.ConfiguraHTTP(http, kMimeDelta);
  http.MaxReceiveBytesPerSecond = engine_.TransferCap();
  http.StopBeyondAnnounced = true;
  if (offered_) {
    http.IfNoneMatch = offered_->etag;
    http.IfModifiedSince = offered_->last_modified;
  }
  http.RefuseAnnouncedLength = [this, &transfer](std::int64_t announced) -> std::string {
    if (transfer.signed_size && announced != *transfer.signed_size) return "its length is not the signed size";
    const std::optional<std::uint64_t> free = engine_.DownloadFolderFreeSpace();
    if (free && static_cast<std::uint64_t>(announced) > RoomForPackage(*free).largest_package) {
      return "it does not fit on the volume";
    }
    return {};
  };
  transfer.first_bytes.clear();
  transfer.hash.Restart();
  http.Document.StreamToFile(partial_path_);
  http.Document.SetTap([this, &transfer](std::int64_t offset, const char* data, std::size_t length) {
    if (offset == 0) transfer.hash.Restart();
    transfer.hash.Update(data, length);
    std::string& first = transfer.first_bytes;
    if (first.size() < 64) first.append(data, std::min<std::size_t>(length, 64 - first.size()));
    hooks_.tell_progress(offset + static_cast<std::int64_t>(length), transfer.http.DownloadSize);
  });
  engine_.AttachProgress(http);
  const auto progress = http.Sock.OnStatus;
  // A server that answers every address with a page is told apart by the first bytes: the
  // transfer of what is no delta ends there.
  http.Sock.OnStatus = [&transfer, progress](net::TSock& sock, net::THookSocketReason reason,
                                             const std::string& value) {
    if (transfer.http.ResultCode == 200 && !StartsLikeDelta(transfer.first_bytes.data(), transfer.first_bytes.size())) {
      throw NoDelta("the answer is not a delta");
    }
    if (progress) progress(sock, reason, value);
  };
  try {
    http.HTTPMethod("GET", url);
  } catch (const NoDelta&) {
    http.Document.StreamToMemory();
    throw;
  }
}

void DeltaDownload::CheckSignature(PackageSignature& signature, std::int64_t size) const {
  try {
    // An unsigned delta is as good as the package only when the package is unsigned too: a
    // signature taken off a delta must not get its bytes past a signed package's check. Asked
    // once a delta is here, so that a server without deltas is asked nothing more.
    if (!signature.Active() && engine_.settings().signature_mode != config::SignatureMode::kOff) {
      PackageSignature package(engine_, package_url_, version_);
      package.Fetch();
      if (package.Active()) throw NoDelta("the package is signed and the delta is not");
    }
    signature.CheckPackage(delta_path_, size);
  } catch (const NoDelta&) {
    throw;
  } catch (const std::exception& e) {
    throw NoDelta(ShortLine(e.what()));
  }
}

void DeltaDownload::CheckRoom(const DeltaManifest& manifest) const {
  // The rebuilt release and its backup must leave the volume the reserve a package run leaves.
  std::uint64_t release_size = 0;
  for (const DeltaEntry& entry : manifest.entries) release_size += static_cast<std::uint64_t>(entry.size);
  if (const auto free = engine_.DownloadFolderFreeSpace()) {
    const std::uint64_t reserve = RoomForPackage(*free).reserve;
    if (*free < reserve || 2 * release_size > *free - reserve) throw NoDelta("the release does not fit on the volume");
  }
}

RebuildCounts DeltaDownload::Rebuild(const DeltaManifest& manifest) const {
  // What lies below the program folder, or below a work folder the engine holds, may have been
  // swapped for a link since the run began.
  const std::string installed = engine_.GetPastaApp();
  return RebuildRelease(delta_path_, manifest,
                        {{CheckedFrom(installed, engine_.sPastaTemp), kept_release_}, {installed, installed}},
                        {CheckedFrom(installed, engine_.sPastaNova), release_folder_}, hooks_.keep_responsive);
}

void DeltaDownload::Record(const Fetched& fetched, const RebuildCounts& counts) const {
  // The package kept from before is of an older version: its room goes to this one.
  const std::string package = engine_.sPastaNova + kPackageFileName;
  KeptPackage(engine_.sPastaNova, package).Forget();
  platform::RemoveFile(package);
  kept_.Remember(fetched.record);
  if (fetched.unchanged) {
    engine_.Note("Pacote diferencial inalterado no servidor: a versão " + std::to_string(version_) +
                 " guardada foi conferida (SHA-256 de " + std::to_string(counts.files) +
                 " arquivos) e reaproveitada, nada foi baixado");
  } else {
    engine_.Note("Pacote diferencial da versão " + std::to_string(from_) + " para a " + std::to_string(version_) +
                 ": " + std::to_string(fetched.record.size) + " bytes baixados; " + std::to_string(counts.files) +
                 " arquivos refeitos (" + std::to_string(counts.patched) + " corrigidos, " +
                 std::to_string(counts.whole) + " inteiros, " + std::to_string(counts.same) + " iguais) e conferidos");
  }
}

void DeltaDownload::Abandon(const std::string& why) const {
  // Nothing of the attempt stays: the package is downloaded as always. A folder swapped for a
  // link meanwhile is neither emptied nor entered: what it leads to is not ours.
  if (NoLinkOnTheWay(partial_path_)) platform::RemoveFile(partial_path_);
  if (NoLinkOnTheWay(rebuild_folder_)) platform::EmptyFolder(rebuild_folder_);
  kept_.Forget();
  engine_.Note("Pacote diferencial da versão " + std::to_string(from_) + " para a " + std::to_string(version_) +
               " não usado (" + ShortLine(why.c_str()) + "); o pacote completo será baixado");
}

bool TdtmUpdate::DownloadDelta(const std::string& sUrl, std::int32_t iVersaoSite) {
  prepared_release_.reset();
  const std::optional<std::int32_t> installed = InstalledVersion(sPastaNova);
  if (!installed || iVersaoSite <= 0 || *installed > iVersaoSite) return false;
  DeltaDownload attempt(
      *this, sUrl, iVersaoSite, *installed,
      {[this] { ProcessMessagesUnderWindow(); },
       [this](std::int64_t done, std::int64_t total) { TellProgress(ProgressKind::kDownload, done, total); }});
  prepared_release_ = attempt.Run();
  return prepared_release_.has_value();
}

}  // namespace engine

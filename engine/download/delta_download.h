#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/delta/delta_file.h"
#include "engine/delta/release_rebuild.h"
#include "engine/download/kept_delta.h"

namespace engine {

class PackageSignature;
class TdtmUpdate;

// One attempt at the release by a delta from the installed version to the published one, made
// for TdtmUpdate::DownloadDelta (delta_download.cpp). In order: a delta kept from the last rebuild
// is offered when nothing new is published; the delta (or the server's word that the kept one is
// unchanged) is fetched; its signature is weighed against the package's; the volume must have
// room for the release; the release is rebuilt, checked file by file, and the delta recorded.
// Any trouble leaves nothing of the attempt behind and says why in one remark: the package is
// then downloaded as always, so it is no failure.
class DeltaDownload {
 public:
  // What the attempt asks of the run that is not the engine's to give out.
  struct Hooks {
    std::function<void()> keep_responsive;                          // between blocks and steps
    std::function<void(std::int64_t, std::int64_t)> tell_progress;  // bytes received, bytes expected
  };

  DeltaDownload(TdtmUpdate& engine, std::string package_url, std::int32_t published_version,
                std::int32_t installed_version, Hooks hooks);

  // The folder of the rebuilt release (its top folder, ending with the delimiter), ready for the
  // extraction step to put in place; nothing when the package must be downloaded.
  std::optional<std::string> Run();

 private:
  struct Fetched;
  struct Transfer;

  // The kept delta, when the installed version is the published one; otherwise it goes.
  // False when there is nothing to ask for.
  bool TakeKeptDelta();
  // True when no component of path below the download folder is a link or junction, now.
  bool NoLinkOnTheWay(const std::string& path) const;
  void PrepareRebuildFolder() const;
  Fetched Fetch(const PackageSignature& signature);
  void Request(Transfer& transfer, const std::string& url);
  void CheckSignature(PackageSignature& signature, std::int64_t size) const;
  void CheckRoom(const DeltaManifest& manifest) const;
  RebuildCounts Rebuild(const DeltaManifest& manifest) const;
  void Record(const Fetched& fetched, const RebuildCounts& counts) const;
  void Abandon(const std::string& why) const;

  TdtmUpdate& engine_;
  std::string package_url_;
  std::int32_t version_;
  std::int32_t installed_;
  Hooks hooks_;
  KeptDelta kept_;
  std::string delta_path_, partial_path_, rebuild_folder_, release_folder_, kept_release_;
  // What the server said of the kept delta last time, when it is offered.
  std::optional<KeptDelta::Record> offered_;
  std::int32_t from_ = 0;
  std::string delta_url_;
};

}  // namespace engine

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/download/kept_package.h"

namespace net {
class THTTPSend;
}

namespace engine {

class PackageSignature;
class PartialPackage;
class TdtmUpdate;

// The package's download for TdtmUpdate::DownloadVEXA (package_download.cpp), once no delta stood
// for it: the package an earlier run checked is offered to the server by its validators, the
// signature is fetched, and the package is asked for (only its rest, when an earlier transfer was
// cut). A "not modified" reuses the kept package; anything else must be a whole, checked package.
// Failures throw, with the "ERRO-00x" texts the report carries.
class PackageDownload {
 public:
  PackageDownload(TdtmUpdate& engine, std::string published_url, std::int32_t published_version);

  // True when the package is here, checked and held; false when a package left from before
  // cannot be removed, and nothing was asked.
  bool Run();

 private:
  // The reuse: the kept package, checked again and held from that check on, or nothing.
  // False when there is none and the package file cannot be removed.
  bool OfferKeptPackage();
  void Transfer(PackageSignature& signature);
  void Prepare(net::THTTPSend& http, PartialPackage& partial, PackageSignature& signature,
               std::optional<std::uint64_t>& free_space);
  // The server called the kept package unchanged: its bytes, held since their check, are the package.
  void ReuseKeptPackage(net::THTTPSend& http, PackageSignature& signature);
  void TakeNewPackage(net::THTTPSend& http, PartialPackage& partial, PackageSignature& signature,
                      const std::optional<std::uint64_t>& free_space);

  TdtmUpdate& engine_;
  const std::string published_url_;
  // Where the package is asked for: the published address, or where a redirect sent the request.
  std::string url_;
  std::int32_t version_;
  std::string package_path_;
  bool reuse_;
  KeptPackage kept_package_;
  std::optional<KeptPackage::Record> kept_;
};

}  // namespace engine

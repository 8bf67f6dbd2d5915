#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "base/text.h"
#include "engine/download/current_session.h"
#include "engine/dtm_update.h"
#include "engine/planted_names.h"
#include "engine/work_names.h"
#include "net/http_send.h"
#include "platform/files.h"
#include "platform/own_files.h"
#include "remote/exchange_lines.h"
#include "remote/get_urls.h"
#include "remote/push.h"

namespace engine {
namespace {

constexpr std::int16_t kVersionTries = 6;
constexpr std::chrono::milliseconds kVersionPauseStep{100};

// What a server sent (its reason text, the address it published or redirected to, libcurl's words
// about it) is escaped: it must not end a line of the report or the run log.
std::string ExchangeReport(const net::THTTPSend& http, std::int16_t iContGet, const std::string& sUrl) {
  return remote::ExchangeAndProxyLines(http) + "iContGet:" + std::to_string(iContGet) + base::kCrLf +
         "Url:" + base::EscapeControl(sUrl);
}

// The first line of the file, up to CR or LF. Throws when the file cannot be read.
std::string FirstLine(const platform::OwnedFile& file, const std::string& path) {
  std::string line;
  int c;
  while ((c = std::fgetc(file.get())) != EOF && c != '\r' && c != '\n') line += static_cast<char>(c);
  if (std::ferror(file.get())) throw std::runtime_error("Unable to read file \"" + path + "\"");
  return line;
}

}  // namespace

std::string TdtmUpdate::SoNumeros(const std::string& sTexto) {
  std::string digits;
  for (char c : sTexto) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

std::int32_t TdtmUpdate::GetVersaoSITE() {
  // A failing lookup is the caller's to handle; only what follows is guarded here.
  const std::string sBase = remote::TGet::GetUrl(services_, "URLDOWNLOAD");
  if (sBase.empty()) return 0;
  std::int32_t result = 0;
  try {
    net::THTTPSend http;
    ForgetCurrentSession esquece(*this);
    ConfiguraHTTP(http, "text/plain");
    AttachProgress(http);
    std::string sUrl = sBase + kVersionFileName;
    bGetOK = http.HTTPMethod("GET", sUrl);
    if (const std::optional<bool> redirecionado = FollowRedirect(http, sUrl, "text/plain")) {
      bGetOK = *redirecionado;
    }
    // Only a request that did not complete is tried again; an error status is an answer.
    iContGet = 1;
    while (!bGetOK && iContGet < kVersionTries) {
      services_.pause(iContGet * kVersionPauseStep);
      ConfiguraHTTP(http, "text/plain");
      bGetOK = http.HTTPMethod("GET", sUrl);
      ++iContGet;
    }
    if (DownloadOK(http)) {
      const std::string sDocument = SoNumeros(http.Document.Bytes());
      if (!base::TrimControl(sDocument).empty()) result = base::StrToIntDef(sDocument, 0);
    } else {
      remote::TPush::SendErro(services_, "GetVersaoSITE01", ExchangeReport(http, iContGet, sUrl));
      result = 0;
    }
  } catch (const std::exception& e) {
    FailStep({"GetVersaoSITE02", "Falha(05) GetVersaoSITE"}, e.what());
  }
  return result;
}

std::int32_t TdtmUpdate::GetVersaoBAIXADA() {
  std::int32_t result = 0;
  try {
    // The lock is left before a failure is reported: the report and the log take it again.
    std::lock_guard<std::mutex> lock(csLock);
    platform::CreateFolders(sPastaNova);
    const std::string path = sPastaNova + kVersionFileName;
    // Never read through a link, nor waited on as a FIFO: what is planted there is left for the
    // next record to move aside.
    std::string why;
    const platform::OwnedFile file = platform::OpenOwnFile(path, platform::OwnOpen::kRead, &why);
    if (file) {
      if (platform::HasSecondName(file)) {
        throw std::runtime_error("\"" + path +
                                 "\" is not read as the recorded version file: " + platform::kRefusedSecondName);
      }
      result = base::StrToIntDef(base::TrimControl(FirstLine(file, path)), 0);
    } else {
      const platform::PathKind kind = platform::KindOf(path);
      if (kind == platform::PathKind::kFolder) {
        throw std::runtime_error("\"" + path + "\" is a folder, not the recorded version file");
      }
      if (kind == platform::PathKind::kRegular) throw std::runtime_error("Unable to open file \"" + path + "\"");
      if (kind != platform::PathKind::kMissing) {
        throw std::runtime_error("\"" + path + "\" is not read as the recorded version file: " + why);
      }
    }
  } catch (const std::exception& e) {
    FailStep({"GetVersaoBAIXADA", "Falha(04) GetVersaoBAIXADA"}, e.what());
  }
  return result;
}

void TdtmUpdate::SetVersaoBAIXADA(std::int32_t iVersao) {
  std::lock_guard<std::mutex> lock(csLock);
  try {
    if (iVersao <= 0) return;
    platform::CreateFolders(sPastaNova);
    // Written beside and renamed over the name, through no link; what was planted at the name
    // is moved aside (with its run-log entry, written here under the lock already held).
    WriteOwnFileMovingPlant(GetPastaApp(), sPastaNova + kVersionFileName, std::to_string(iVersao) + base::kCrLf);
  } catch (...) {
    // A number that cannot be recorded reads back as 0, which only means "download again".
  }
}

}  // namespace engine

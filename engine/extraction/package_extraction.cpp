#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "base/text.h"
#include "engine/dtm_update.h"
#include "engine/extraction/carried_7zip_check.h"
#include "engine/extraction/extraction_outcome.h"
#include "engine/extraction/extraction_room.h"
#include "engine/launch_limits.h"
#include "engine/work_names.h"
#include "platform/captured_process.h"
#include "platform/carried_7zip.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/resources.h"
#include "platform/volume_space.h"
#include "remote/push.h"

namespace engine {
namespace {

constexpr std::chrono::milliseconds kContagemExtraidos{500};

// Arguments with a blank are quoted, unless they already carry a quote of their own.
std::string Argumento(const std::string& sArg) {
  if (sArg.find(' ') != std::string::npos && sArg.find('"') == std::string::npos) return "\"" + sArg + "\"";
  return sArg;
}

std::uint64_t SizeOfFile(const std::string& sArquivo) {
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(platform::PathFromUtf8(sArquivo), ec);
  return ec ? 0 : static_cast<std::uint64_t>(bytes);
}

// Said as it went: a program refused a job of its own (Windows 7, in a scheduled task's job) is
// ended alone, and what it started may still run.
std::string HowItEnded(const platform::CapturedRun& run) {
  return run.children_ended ? " and was ended with the programs it started"
                            : " and was ended, but the programs it started could not be (the system gave it no job "
                              "of its own) and may still run";
}

}  // namespace

void TdtmUpdate::ExtractPackage(const std::string& sPacote) {
  const std::string sPrograma = GetPastaApp() + platform::k7ZipProgram;
  // Checked right before it runs, and held unchanged until it has run: the program folder is often
  // writable by every user.
  const std::vector<platform::FileHold> aRetidos = HoldCarried7Zip(GetPastaApp());
  if (const std::string sProblema = Carried7ZipProblem(GetPastaApp()); !sProblema.empty()) {
    throw std::runtime_error(sProblema);
  }
  const std::chrono::milliseconds limit = ExtractionWaitLimit(settings_.waits, SizeOfFile(sPacote));
  const auto vez = [this] { ProcessMessagesUnderWindow(); };

  // The room the files need is known before any is written: a package that cannot fit fails at
  // once instead of filling the volume. A listing that cannot be read leaves the judgement to the
  // extraction itself, which then names what is wrong with the package.
  const platform::CapturedRun listagem =
      platform::RunCaptured(sPrograma, "l -slt " + Argumento(sPacote), "", vez, limit);
  if (listagem.timed_out) {
    throw std::runtime_error("\"" + sPrograma + "\" did not list \"" + sPacote + "\" within " + SecondsText(limit) +
                             HowItEnded(listagem));
  }
  // Unknown room counts as none needed; unknown free space as no limit.
  const std::uint64_t necessario =
      listagem.started && listagem.exit_code == 0 ? ExtractedSpace(listagem.out).value_or(0) : 0;
  const std::uint64_t livre = platform::FreeSpaceOfVolume(sPastaTemp).value_or(UINT64_MAX);
  if (necessario > livre) {
    throw std::runtime_error("Not enough free space to extract \"" + sPacote + "\": its files take " +
                             std::to_string(necessario) + " bytes and " + std::to_string(livre) +
                             " bytes are free in \"" + sPastaTemp + "\"");
  }

  // 7-Zip writes for a while: it is given the way to the folder checked, whatever becomes of the
  // folder's name meanwhile (on Windows the two are one, and the name is pinned while it runs).
  const std::string sParametros =
      "x " + Argumento(sPacote) + " " + Argumento("-o" + ReachedAs(sPastaTemp)) + " -r -aoa";
  // A host that shows progress sees the files written so far, counted at most twice a second.
  auto proxima = std::chrono::steady_clock::now();
  const auto conta = [this, &proxima] {
    if (!host_.FollowsProgress() || std::chrono::steady_clock::now() < proxima) return;
    TellProgress(ProgressKind::kExtraction,
                 static_cast<std::int64_t>(platform::ListFilesBelow(sPastaTemp, false).size()), 0);
    proxima = std::chrono::steady_clock::now() + kContagemExtraidos;
  };
  const platform::CapturedRun run = platform::RunCaptured(
      sPrograma, sParametros, "",
      [&] {
        vez();
        conta();
      },
      limit);
  proxima = {};
  conta();
  if (run.timed_out) {
    throw std::runtime_error("\"" + sPrograma + "\" \"" + sParametros + "\" did not end within " + SecondsText(limit) +
                             HowItEnded(run));
  }
  const std::string sFalha = ExtractionFailure(run, sPrograma);
  if (!sFalha.empty()) throw std::runtime_error(sFalha);
}

void TdtmUpdate::PackageUnchanged(const std::string& sPacote) const {
  if (package_hold_ && !package_hold_->Unchanged()) {
    throw std::runtime_error("The update package \"" + sPacote +
                             "\" was changed or replaced after its check; it is not installed");
  }
}

bool TdtmUpdate::Extrair7Z() {
  const std::string sPastaApp = GetPastaApp();
  // Each carried file is an attempt of its own: one that cannot be replaced (a copy still
  // running, say) is left as it is and the copy in place runs. A file that already holds the
  // carried bytes (the last run wrote it) is left as it is too: reading it costs less than
  // writing it anew.
  for (const platform::CarriedFile& carried : platform::kCarried7Zip) {
    try {
      const auto bytes = platform::FindEmbeddedResource(carried.resource);
      if (bytes && !platform::FileHolds(sPastaApp + carried.file_name, *bytes)) {
        platform::WriteProgramFile(sPastaApp + carried.file_name, *bytes);
      }
    } catch (...) {
    }
  }
  platform::RemoveFile(sPastaApp + platform::kObsolete7ZipLibrary);

  const StepFailure failure{"Extrair7Z", "Falha(03) Extrair7Z", "Falha ao fazer Extrair7Z"};
  // Nothing is read or written through a work folder that is not the updater's own.
  for (const std::string* folder : {&sPastaNova, &sPastaTemp}) {
    if (const std::optional<std::string> moved = WorkFolderMoved(*folder, WhenMissing::kMake)) {
      return FailStep(failure, *moved);
    }
  }
  bool result = false;
  try {
    ThrowIfWorkFolderMoved(sPastaNova);
    ThrowIfWorkFolderMoved(sPastaTemp);
    // A release rebuilt from a delta this run is already checked file by file: it only moves in.
    if (prepared_release_) {
      PlacePreparedRelease();
      return true;
    }
    const std::string sPacote = sPastaNova + kPackageFileName;
    if (!platform::FileExists(sPacote)) return false;
    if (!platform::RegularFileExists(sPacote)) {
      throw std::runtime_error("\"" + sPacote + "\" is a folder, not the update package");
    }
    ListarArquivos(sPastaTemp, {"*.*"}, {""}, true);
    if (UnderWindow()) pgbProgresso->SetStyle(pbstMarquee);
    PackageUnchanged(sPacote);
    {
      // 7-Zip writes for a while, by the folder's name on Windows: the name is kept in place.
      std::unique_ptr<platform::HeldFolder::NamePin> pin;
      if (const std::optional<std::string> moved = PinWorkFolder(sPastaTemp, pin)) throw std::runtime_error(*moved);
      ExtractPackage(sPacote);
    }
    // 7-Zip opened the package by its name: it must have read the file held since the check.
    PackageUnchanged(sPacote);
    // The later steps read the extraction by the folder's name.
    ThrowIfWorkFolderMoved(sPastaTemp);
    package_hold_.reset();
    if (UnderWindow()) pgbProgresso->SetStyle(pbstNormal);
    result = true;
  } catch (const std::exception& e) {
    package_hold_.reset();
    const std::string sMensagem = e.what();
    // What a failed extraction wrote (a volume filled up, say) is given back at once: the next
    // update needs that room to store its package. Never by a name that leads elsewhere now.
    if (!WorkFolderMoved(sPastaTemp)) platform::EmptyFolder(sPastaTemp);
    if (UnderWindow()) pgbProgresso->SetStyle(pbstNormal);
    if (!WorkFolderMoved(sPastaNova)) SetVersaoBAIXADA(kFailedVersion);
    result = FailStep(failure, sMensagem);
  }
  return result;
}

}  // namespace engine

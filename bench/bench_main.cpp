// Runs one package step of the engine on its own and prints its wall time and peak memory, for the
// bench scripts to set against curl, 7zz, find and cp.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "engine/apply/backup_filters.h"
#include "engine/dtm_update.h"
#include "engine/files/path_replace.h"
#include "platform/file_placement.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

class QuietHost final : public engine::EngineHost {
 public:
  void ProcessMessages() override {}
  void ShowMessage(const std::string&, engine::MessageIcon) override {}
};

int Usage() {
  std::cerr << "usage: vexa_bench download URL_DIRECTORY WORK_FOLDER | extract WORK_FOLDER | listing FOLDER\n"
               "                  | backup PROGRAM_FOLDER | apply PROGRAM_FOLDER | apply-plain PROGRAM_FOLDER\n"
               "  backup copies PROGRAM_FOLDER's files into its _UPDBKP as a real run does.\n"
               "  apply installs PROGRAM_FOLDER/_UPDTMP/Atualiza_Vexa/ over PROGRAM_FOLDER, then times\n"
               "  one of each thing it does per file (TASKKILL and NET come from PATH); apply-plain does so\n"
               "  without the transaction ([Apply] Transaction=0).\n";
  return 2;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What one file of the package costs in its parts, to tell which of them the apply's time goes to.
// Counted from Atualizar: per file one process snapshot, a TASKKILL launch only when a process of
// that snapshot bears the file's name (none here: nothing of the package runs, so the launch's
// cost is shown for reference, not counted), and one replacement of the installed file.
void PrintApplyBreakdown(engine::TdtmUpdate& engine, const std::string& program_folder, double apply_seconds) {
  const std::vector<engine::CatalogueRecord> package = engine.fdmArquivos.Records();
  const double files = static_cast<double>(package.size());
  if (package.empty()) return;
  // The apply left its copies to be written back; the units are timed from a settled state, as
  // the apply was, and each replacement then frees written blocks as the apply's did.
  ::sync();

  constexpr int kLaunches = 100;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLaunches; ++i) {
    engine.RunAsAdminAndWaitForCompletion(platform::WindowHandle{}, "TASKKILL", "/F /IM nothing.exe /T", "", 0, true);
  }
  const double launch = SecondsSince(start) / kLaunches;

  constexpr int kWalks = 500;
  start = std::chrono::steady_clock::now();
  std::size_t processes = 0;
  for (int i = 0; i < kWalks; ++i) processes = platform::ProcessSnapshot().size();
  const double walk = SecondsSince(start) / kWalks;

  // Every file of the package replaced once more, as the apply did, to weigh the copies by size.
  const std::string origem = engine.sPastaTemp + "Atualiza_Vexa/";
  start = std::chrono::steady_clock::now();
  for (const engine::CatalogueRecord& rec : package) {
    platform::CopyFileReplacing(rec.ORIGEM, engine::ReplaceFirstNoCase(rec.ORIGEM, origem, program_folder));
  }
  const double copy = SecondsSince(start) / files;

  // The transaction's own work per file: a second name kept in the journal, and the new versions
  // flushed to the disk before the journal says they are in place (PlaceCopy and FlushVolume
  // against the plain copy above).
  const std::string links = program_folder + "_UPDJRN/bench-links/";
  platform::CreateFolders(links);
  start = std::chrono::steady_clock::now();
  std::size_t n = 0;
  for (const engine::CatalogueRecord& rec : package) {
    platform::MakeHardLink(engine::ReplaceFirstNoCase(rec.ORIGEM, origem, program_folder), links + std::to_string(++n));
  }
  const double keep = SecondsSince(start) / files;
  for (std::size_t i = 1; i <= n; ++i) platform::RemoveFile(links + std::to_string(i));
  ::sync();
  start = std::chrono::steady_clock::now();
  for (const engine::CatalogueRecord& rec : package) {
    platform::PlaceCopy(rec.ORIGEM, engine::ReplaceFirstNoCase(rec.ORIGEM, origem, program_folder), {});
  }
  platform::FlushVolume(program_folder);
  const double flushed = SecondsSince(start) / files - copy;

  const auto line = [&](const char* what, double unit, int per_file) {
    const double total = unit * per_file * files;
    std::printf("  %-30s %7.3f ms x %d per file = %7.3f s  %5.1f%%\n", what, unit * 1e3, per_file, total,
                100.0 * total / apply_seconds);
    return total;
  };
  std::printf("per file: %.3f ms (%zu processes seen by a snapshot)\n", 1e3 * apply_seconds / files, processes);
  double parts = line("process snapshot", walk, 1);
  parts += line("file replacement", copy, 1);
  if (engine.settings().transaction) {
    parts += line("journal: keep the installed file", keep, 1);
    parts += line("journal: flush the new version", flushed, 1);
  }
  std::printf("  %-30s %40.3f s  %5.1f%%\n", "rest", apply_seconds - parts,
              100.0 * (apply_seconds - parts) / apply_seconds);
  std::printf("  (a TASKKILL launch, made only for a running program's file, costs %.3f ms)\n", launch * 1e3);
  std::printf("launch_ms=%.3f walk_ms=%.3f copy_ms=%.3f keep_ms=%.3f flush_ms=%.3f\n", launch * 1e3, walk * 1e3,
              copy * 1e3, keep * 1e3, flushed * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string step = argv[1];
  config::Settings settings;
  if (step == "download") {
    if (argc < 4) return Usage();
    settings.url_directory = argv[2];
    // A signed package: its signature is required and checked with this key.
    if (const char* key = std::getenv("BENCH_SIGNING_KEY"); key != nullptr && *key != '\0') {
      settings.signature_mode = config::SignatureMode::kRequire;
      settings.signature_keys = {key};
    }
  }
  // Every step works on the given folder as the program folder, with its work folders below it
  // as in a real run, and leaves nothing beside this program.
  settings.transaction = step != "apply-plain";
  std::string work = argv[argc - 1];
  if (!work.ends_with('/')) work += '/';
  QuietHost host;
  engine::TdtmUpdate engine(host, settings, work);
  engine.SetRunMode(engine::RunMode::kHeadless, nullptr);

  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  std::size_t files = 0;
  if (step == "download") {
    ok = engine.DownloadVEXA();
  } else if (step == "extract") {
    ok = engine.Extrair7Z();
  } else if (step == "listing") {
    engine.ListarArquivos(work, engine::kBackupExtensions, engine::kFoldersLeftOutOfBackup, false);
    files = engine.fdmArquivos.RecordCount();
  } else if (step == "backup") {
    ok = engine.BackupVEXA();
    files = engine.fdmArquivos.RecordCount();
  } else if (step == "apply" || step == "apply-plain") {
    ok = engine.Atualizar();
    files = engine.fdmArquivos.RecordCount();
  } else {
    return Usage();
  }
  const double seconds = SecondsSince(start);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds=%.3f peak_kib=%ld ok=%d catalogued=%zu\n", seconds, usage.ru_maxrss, ok ? 1 : 0, files);
  if (step == "apply" && ok) PrintApplyBreakdown(engine, work, seconds);
  return ok ? 0 : 1;
}

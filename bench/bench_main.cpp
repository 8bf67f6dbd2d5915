// Runs one package step of the engine on its own and prints its wall time and peak memory, for the
// bench scripts to set against curl, 7zz and find.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "engine/dtm_update.h"

namespace {

class QuietHost final : public engine::EngineHost {
 public:
  void ProcessMessages() override {}
  void ShowMessage(const std::string&) override {}
};

// The backup's filters, as the installation backup lists them.
const std::vector<std::string> kExtensoesBackup = {".EXE", ".DLL", ".INI", ".VEX", ".CFG", ".GDB", ".FDB",
                                                   ".PFX", ".XSD", ".DB",  ".BMP", ".DB3", ".LIB", ".PAK",
                                                   ".DB3", ".ABR", ".BIN", ".DAT", ".JSON"};
const std::vector<std::string> kPastasFora = {"COPIAAUTO", "UPD",     "_UPDBKP", "_UPDNEW",  "_UPDTMP", "NFE",
                                              "NFSE",      "PDF",     "EMAIL",   "TRANSFERENCIAS", "COPIA",
                                              "CAPICOM",   "_BKPTMP", "SALVA_CENTER", "BPE", "CONTRATOS", "CTE",
                                              "ESOCIAL",   "LOCALES", "MDFE",    "SCHEMAS", "SUPORTE"};

int Usage() {
  std::cerr << "usage: vexa_bench download URL_DIRECTORY WORK_FOLDER | extract WORK_FOLDER | listing FOLDER\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string step = argv[1];
  remote::Settings settings;
  if (step == "download") {
    if (argc < 4) return Usage();
    settings.url_directory = argv[2];
  }
  QuietHost host;
  engine::TdtmUpdate engine(host, settings);
  engine.SetRunMode(1, nullptr);
  const std::string work = argv[argc - 1];
  engine.sPastaNova = work + "/_UPDNEW/";
  engine.sPastaTemp = work + "/_UPDTMP/";

  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  std::size_t files = 0;
  if (step == "download") {
    ok = engine.DownloadVEXA();
  } else if (step == "extract") {
    ok = engine.Extrair7Z();
  } else if (step == "listing") {
    engine.ListarArquivos(work, kExtensoesBackup, kPastasFora, false);
    files = engine.fdmArquivos.RecordCount();
  } else {
    return Usage();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds=%.3f peak_kib=%ld ok=%d catalogued=%zu\n", seconds, usage.ru_maxrss, ok ? 1 : 0, files);
  return ok ? 0 : 1;
}

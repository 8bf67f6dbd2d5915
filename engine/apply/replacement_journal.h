#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// The journal's folder below the program folder; its name holds "UPD", so the backup leaves it out.
inline constexpr const char* kPastaDiario = "_UPDJRN";

// What the journal on disk says of the replacement it follows.
enum class EstadoDiario {
  kNenhum,        // no journal, or one never sealed: no installed file was touched under it
  kSubstituindo,  // files are being replaced, or were by a run that did not finish
  kSubstituido,   // every file replaced and on the disk; the post-update script not yet started
  kScript,        // the post-update script has started: the update is no longer undone by itself
};

// What a rollback did.
struct Reposicao {
  int iRepostos = 0;        // installed files given their kept version back
  int iNovosRemovidos = 0;  // files the update had added, removed
  std::vector<std::string> aNaoRepostos;  // files that could not be put back, by full path
  bool Completa() const { return aNaoRepostos.empty(); }
};

// The replacement as a transaction. Before an installed file is replaced its current version is
// kept in the journal (a second name for the same file where the volume allows, a copy
// otherwise); a new file is recorded as new. The record is written and flushed to the disk at
// the phase boundaries, after what it describes: a power cut never leaves it claiming a kept
// version, or a finished replacement, that the disk does not hold.
//
// On disk: _UPDJRN/diario.txt (CR LF lines: a header, the entries, then one line per phase
// reached), _UPDJRN/guardados/ (the kept versions, numbered), _UPDJRN/deslocados/ (installed
// files a running program held, renamed aside to let the new version in; removed at the next run).
class ReplacementJournal {
 public:
  explicit ReplacementJournal(std::string program_folder);  // ends with a delimiter

  EstadoDiario Estado() const;

  // A new journal, the previous one (its kept versions) discarded. Raises std::runtime_error.
  void Inicia();
  // Keeps the current version of the installed file sDestino. Raises std::runtime_error.
  void Guarda(const std::string& sDestino);
  // Records sDestino as a file the update adds, with the folders it will make.
  void Novo(const std::string& sDestino);
  // Flushes the kept versions, then writes and flushes the record: from here on installed files
  // may be touched. Raises std::runtime_error.
  void Sela();
  // Flushes the folders of every replaced file, then records that all are in place.
  void MarcaSubstituido();
  // Records that the post-update script starts. Raises std::runtime_error.
  void MarcaScript();

  // A free name in the aside folder for an installed file that a running program holds.
  std::string NomeDeslocado();

  // Puts the kept versions back and removes the added files and the folders made for them (when
  // empty). The journal is discarded once everything is back; otherwise it stays, so that the
  // next run tries again.
  Reposicao Reverte();
  // Deletes the journal and its kept versions.
  void Descarta();
  // Deletes the files renamed aside by earlier runs; one still held is left to the system to
  // delete at the next restart.
  void LimpaDeslocados();

  const std::string& Pasta() const { return pasta_; }
  // The kept versions the sealed journal on disk names, in its order: the installed file's full
  // path and the kept version's.
  std::vector<std::pair<std::string, std::string>> Guardados() const;

 private:
  struct Entrada {
    char cTipo;              // 'K' kept version, 'N' new file, 'D' folder made
    std::string sRelativo;   // below the program folder
    std::string sGuardado;   // the kept version's name, for 'K'
  };
  struct Lido {
    std::vector<Entrada> aEntradas;
    EstadoDiario estado = EstadoDiario::kNenhum;
  };
  Lido Le() const;
  void Acrescenta(const std::string& sLinhas);
  std::string Relativo(const std::string& sCaminho) const;

  std::string program_folder_;
  std::string pasta_;      // _UPDJRN + delimiter
  std::string diario_;     // the record's file
  std::string guardados_;  // kept versions' folder + delimiter
  std::string deslocados_; // aside folder + delimiter
  std::vector<Entrada> entradas_;
  std::vector<std::string> copias_;  // kept versions written as copies, to flush
  std::vector<std::string> pastas_feitas_;  // folders recorded as made, full paths
  std::set<std::string> registrados_;  // destinations recorded, upper-cased: each is kept once
  int proximo_ = 0;
};

}  // namespace engine

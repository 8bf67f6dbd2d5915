#include "engine/apply/replacement_journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "platform/file_placement.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/text_case.h"
#include "base/text.h"

namespace engine {
namespace {

constexpr const char* kCabecalho = "VexaUpdate diario 1";
constexpr const char* kFimLinha = "\r\n";
constexpr const char* kFaseSubstituindo = "substituindo";
constexpr const char* kFaseSubstituido = "substituido";
constexpr const char* kFaseScript = "script";

std::string LeArquivo(const std::string& sCaminho, bool& bExiste) {
  const platform::OwnedFile file = platform::OpenFile(sCaminho, "rb");
  bExiste = static_cast<bool>(file);
  std::string sTexto;
  if (!file) return sTexto;
  char buf[8192];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file.get())) > 0;) sTexto.append(buf, n);
  return sTexto;
}

// Writes (or appends) text and has it reach the disk before returning.
void GravaNoDisco(const std::string& sCaminho, const std::string& sTexto, const char* sModo) {
  platform::OwnedFile file = platform::OpenFile(sCaminho, sModo);
  bool ok = static_cast<bool>(file);
  if (ok) {
    ok = std::fwrite(sTexto.data(), 1, sTexto.size(), file.get()) == sTexto.size();
    ok = file.Close() && ok;
  }
  if (!ok || !platform::FlushFile(sCaminho)) {
    throw std::runtime_error("Cannot write the update journal \"" + sCaminho + "\": " + platform::LastOsError().message);
  }
}

// A path the journal may name: below the program folder, never above it.
bool RelativoValido(const std::string& sRelativo) {
  if (sRelativo.empty() || sRelativo.front() == '/' || sRelativo.front() == '\\') return false;
  if (sRelativo.find(':') != std::string::npos) return false;
  std::size_t begin = 0;
  while (begin <= sRelativo.size()) {
    std::size_t end = sRelativo.find_first_of("\\/", begin);
    if (end == std::string::npos) end = sRelativo.size();
    if (sRelativo.compare(begin, end - begin, "..") == 0 && end - begin == 2) return false;
    begin = end + 1;
  }
  return true;
}

std::vector<std::string> Campos(const std::string& sLinha) {
  std::vector<std::string> aCampos;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = sLinha.find('\t', begin);
    aCampos.push_back(sLinha.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) return aCampos;
    begin = end + 1;
  }
}

// True when both files hold the same bytes: a file the replacement never reached needs no putting back.
bool MesmoConteudo(const std::string& sA, const std::string& sB) {
  const platform::OwnedFile a = platform::OpenFile(sA, "rb");
  const platform::OwnedFile b = platform::OpenFile(sB, "rb");
  if (!a || !b) return false;
  char bufA[8192], bufB[8192];
  while (true) {
    const std::size_t nA = std::fread(bufA, 1, sizeof bufA, a.get());
    const std::size_t nB = std::fread(bufB, 1, sizeof bufB, b.get());
    if (nA != nB || std::memcmp(bufA, bufB, nA) != 0) return false;
    if (nA == 0) return std::ferror(a.get()) == 0 && std::ferror(b.get()) == 0;
  }
}

std::string Numero(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06d", i);
  return buf;
}

}  // namespace

ReplacementJournal::ReplacementJournal(std::string program_folder)
    : program_folder_(std::move(program_folder)),
      pasta_(program_folder_ + kPastaDiario + platform::kPathDelim),
      diario_(pasta_ + "diario.txt"),
      guardados_(pasta_ + "guardados" + platform::kPathDelim),
      deslocados_(pasta_ + "deslocados" + platform::kPathDelim) {}

ReplacementJournal::Lido ReplacementJournal::Le() const {
  Lido lido;
  bool bExiste = false;
  const std::string sTexto = LeArquivo(diario_, bExiste);
  if (!bExiste || !sTexto.starts_with(std::string(kCabecalho) + kFimLinha)) return lido;
  std::vector<Entrada> aEntradas;
  // Only whole lines count: a line cut short by a power cut says nothing.
  for (std::size_t begin = 0, end; (end = sTexto.find(kFimLinha, begin)) != std::string::npos; begin = end + 2) {
    const std::vector<std::string> aCampos = Campos(sTexto.substr(begin, end - begin));
    if (aCampos.size() == 2 && aCampos[0] == "=") {
      if (aCampos[1] == kFaseSubstituindo) lido.estado = EstadoDiario::kSubstituindo;
      if (aCampos[1] == kFaseSubstituido) lido.estado = EstadoDiario::kSubstituido;
      if (aCampos[1] == kFaseScript) lido.estado = EstadoDiario::kScript;
    } else if (aCampos.size() == 3 && aCampos[0] == "K" && RelativoValido(aCampos[2]) && aCampos[1].size() == 6 &&
               std::all_of(aCampos[1].begin(), aCampos[1].end(), [](char c) { return c >= '0' && c <= '9'; })) {
      aEntradas.push_back({'K', aCampos[2], aCampos[1]});
    } else if (aCampos.size() == 2 && (aCampos[0] == "N" || aCampos[0] == "D") && RelativoValido(aCampos[1])) {
      aEntradas.push_back({aCampos[0][0], aCampos[1], {}});
    }
  }
  // Entries count only once sealed: before that no installed file was touched.
  if (lido.estado != EstadoDiario::kNenhum) lido.aEntradas = std::move(aEntradas);
  return lido;
}

EstadoDiario ReplacementJournal::Estado() const { return Le().estado; }

std::vector<std::pair<std::string, std::string>> ReplacementJournal::Guardados() const {
  std::vector<std::pair<std::string, std::string>> aGuardados;
  for (const Entrada& e : Le().aEntradas) {
    if (e.cTipo == 'K') aGuardados.emplace_back(program_folder_ + e.sRelativo, guardados_ + e.sGuardado);
  }
  return aGuardados;
}

std::string ReplacementJournal::Relativo(const std::string& sCaminho) const {
  if (sCaminho.size() <= program_folder_.size() ||
      platform::UpperCase(sCaminho.substr(0, program_folder_.size())) != platform::UpperCase(program_folder_)) {
    throw std::runtime_error("\"" + sCaminho + "\" is not below the program folder");
  }
  std::string sRelativo = sCaminho.substr(program_folder_.size());
  if (sRelativo.find_first_of("\t\r\n") != std::string::npos || !RelativoValido(sRelativo)) {
    throw std::runtime_error("The update journal cannot name \"" + sCaminho + "\"");
  }
  return sRelativo;
}

void ReplacementJournal::Inicia() {
  Descarta();
  if (!platform::CreateFolders(guardados_)) {
    throw std::runtime_error("Cannot create the update journal \"" + guardados_ + "\"");
  }
}

void ReplacementJournal::Guarda(const std::string& sDestino) {
  const std::string sRelativo = Relativo(sDestino);
  if (!registrados_.insert(platform::UpperCase(sRelativo)).second) return;
  const std::string sNome = Numero(++proximo_);
  const std::string sGuardado = guardados_ + sNome;
  if (!platform::MakeHardLink(sDestino, sGuardado)) {
    // Another volume below the program folder, or a file system without second names.
    if (!platform::CopyFileReplacing(sDestino, sGuardado)) {
      throw std::runtime_error("Cannot keep \"" + sDestino + "\" in the update journal: " +
                               platform::LastOsError().message);
    }
    copias_.push_back(sGuardado);
  }
  entradas_.push_back({'K', sRelativo, sNome});
}

void ReplacementJournal::Novo(const std::string& sDestino) {
  const std::string sRelativo = Relativo(sDestino);
  if (!registrados_.insert(platform::UpperCase(sRelativo)).second) return;
  // The folders the new file will make, outermost first, so that undoing in reverse order meets
  // the file before its folder and an inner folder before its parent.
  std::vector<std::string> aPastas;
  for (std::string sPasta = base::FolderPart(sDestino); sPasta.size() > program_folder_.size();) {
    while (!sPasta.empty() && (sPasta.back() == '\\' || sPasta.back() == '/')) sPasta.pop_back();
    if (sPasta.size() <= program_folder_.size() || platform::FileExists(sPasta)) break;
    aPastas.push_back(sPasta);
    sPasta = base::FolderPart(sPasta);
  }
  for (auto it = aPastas.rbegin(); it != aPastas.rend(); ++it) {
    if (std::find(pastas_feitas_.begin(), pastas_feitas_.end(), *it) != pastas_feitas_.end()) continue;
    pastas_feitas_.push_back(*it);
    entradas_.push_back({'D', Relativo(*it), {}});
  }
  entradas_.push_back({'N', sRelativo, {}});
}

void ReplacementJournal::Sela() {
  for (const std::string& sCopia : copias_) {
    if (!platform::FlushFile(sCopia)) {
      throw std::runtime_error("Cannot flush \"" + sCopia + "\": " + platform::LastOsError().message);
    }
  }
  platform::FlushFolder(guardados_);
  std::string sTexto = std::string(kCabecalho) + kFimLinha;
  for (const Entrada& e : entradas_) {
    sTexto += std::string(1, e.cTipo) + "\t" + (e.cTipo == 'K' ? e.sGuardado + "\t" : "") + e.sRelativo + kFimLinha;
  }
  sTexto += std::string("=\t") + kFaseSubstituindo + kFimLinha;
  GravaNoDisco(diario_, sTexto, "wb");
  platform::FlushFolder(pasta_);
}

void ReplacementJournal::MarcaSubstituido() {
  // The new versions and their names reach the disk before the record says they are in place.
  if (!platform::FlushVolume(program_folder_)) {
    std::set<std::string> aPastas;
    for (const Entrada& e : entradas_) {
      const std::string sDestino = program_folder_ + e.sRelativo;
      if (e.cTipo != 'D' && platform::RegularFileExists(sDestino) && !platform::FlushFile(sDestino)) {
        throw std::runtime_error("Cannot flush \"" + sDestino + "\": " + platform::LastOsError().message);
      }
      aPastas.insert(base::FolderPart(sDestino));
    }
    for (const std::string& sPasta : aPastas) platform::FlushFolder(sPasta);
  }
  Acrescenta(std::string("=\t") + kFaseSubstituido + kFimLinha);
}

void ReplacementJournal::MarcaScript() { Acrescenta(std::string("=\t") + kFaseScript + kFimLinha); }

void ReplacementJournal::Acrescenta(const std::string& sLinhas) { GravaNoDisco(diario_, sLinhas, "ab"); }

std::string ReplacementJournal::NomeDeslocado() {
  platform::CreateFolders(deslocados_);
  for (int i = 1;; ++i) {
    const std::string sNome = deslocados_ + Numero(i) + ".old";
    if (!platform::FileExists(sNome)) return sNome;
  }
}

Reposicao ReplacementJournal::Reverte() {
  Reposicao r;
  const Lido lido = Le();
  if (lido.estado == EstadoDiario::kNenhum) {
    Descarta();
    return r;
  }
  std::set<std::string> aPastas;
  for (auto it = lido.aEntradas.rbegin(); it != lido.aEntradas.rend(); ++it) {
    const std::string sDestino = program_folder_ + it->sRelativo;
    aPastas.insert(base::FolderPart(sDestino));
    if (it->cTipo == 'K') {
      const std::string sGuardado = guardados_ + it->sGuardado;
      // A kept version already gone was put back by a rollback that was itself interrupted.
      if (platform::FileExists(sGuardado)) {
        platform::CreateFolders(base::FolderPart(sDestino));
        if (platform::PlaceByRename(sGuardado, sDestino, NomeDeslocado()) == platform::Placement::kFailed) {
          if (!MesmoConteudo(sGuardado, sDestino)) {
            r.aNaoRepostos.push_back(sDestino);
            continue;
          }
          // Never replaced (the file the replacement stopped at, say), and held by a program or
          // the system: what is there is the kept version already.
        }
      }
      ++r.iRepostos;
    } else if (it->cTipo == 'N') {
      if (!platform::FileExists(sDestino)) continue;
      // A new program still running cannot be deleted on Windows, but it can be moved aside.
      if (platform::RemoveFile(sDestino) || platform::RenameReplacing(sDestino, NomeDeslocado())) {
        ++r.iNovosRemovidos;
      } else {
        r.aNaoRepostos.push_back(sDestino);
      }
    } else {
      platform::RemoveEmptyFolder(sDestino);
    }
  }
  for (const std::string& sPasta : aPastas) platform::FlushFolder(sPasta);
  if (r.Completa()) Descarta();
  return r;
}

void ReplacementJournal::Descarta() {
  // The record goes first: without it the kept versions are only files.
  platform::RemoveFile(diario_);
  if (platform::FileExists(pasta_)) platform::FlushFolder(pasta_);
  for (const std::string& sGuardado : platform::ListFilesBelow(guardados_, true)) {
    // A kept program a process still runs from cannot be deleted on Windows: moved aside, it
    // goes with the next run's clean-up.
    if (!platform::RemoveFile(sGuardado)) platform::RenameReplacing(sGuardado, NomeDeslocado());
  }
  entradas_.clear();
  copias_.clear();
  pastas_feitas_.clear();
  registrados_.clear();
  proximo_ = 0;
}

void ReplacementJournal::LimpaDeslocados() {
  for (const std::string& sDeslocado : platform::ListFilesBelow(deslocados_, true)) {
    if (!platform::RemoveFile(sDeslocado)) platform::DeleteAtRestart(sDeslocado);
  }
}

}  // namespace engine

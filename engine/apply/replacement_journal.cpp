#include "engine/apply/replacement_journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "base/text.h"
#include "platform/file_placement.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/text_case.h"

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
    throw std::runtime_error("Cannot write the update journal \"" + sCaminho +
                             "\": " + platform::LastOsError().message);
  }
}

// A path the journal may name: below the program folder, never above it.
bool RelativoValido(const std::string& relative) {
  if (relative.empty() || relative.front() == '/' || relative.front() == '\\') return false;
  if (relative.find(':') != std::string::npos) return false;
  std::size_t begin = 0;
  while (begin <= relative.size()) {
    std::size_t end = relative.find_first_of("\\/", begin);
    if (end == std::string::npos) end = relative.size();
    if (relative.compare(begin, end - begin, "..") == 0 && end - begin == 2) return false;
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
      folder_(program_folder_ + kJournalFolder + platform::kPathDelim),
      record_path_(folder_ + "diario.txt"),
      kept_folder_(folder_ + "guardados" + platform::kPathDelim),
      aside_folder_(folder_ + "deslocados" + platform::kPathDelim) {}

ReplacementJournal::ReadBack ReplacementJournal::ReadRecord() const {
  ReadBack lido;
  bool bExiste = false;
  const std::string sTexto = LeArquivo(record_path_, bExiste);
  if (!bExiste || !sTexto.starts_with(std::string(kCabecalho) + kFimLinha)) return lido;
  std::vector<JournalEntry> entries;
  // Only whole lines count: a line cut short by a power cut says nothing.
  for (std::size_t begin = 0, end; (end = sTexto.find(kFimLinha, begin)) != std::string::npos; begin = end + 2) {
    const std::vector<std::string> aCampos = Campos(sTexto.substr(begin, end - begin));
    if (aCampos.size() == 2 && aCampos[0] == "=") {
      if (aCampos[1] == kFaseSubstituindo) lido.state = JournalState::kReplacing;
      if (aCampos[1] == kFaseSubstituido) lido.state = JournalState::kReplaced;
      if (aCampos[1] == kFaseScript) lido.state = JournalState::kScriptStarted;
    } else if (aCampos.size() == 3 && aCampos[0] == "K" && RelativoValido(aCampos[2]) && aCampos[1].size() == 6 &&
               std::all_of(aCampos[1].begin(), aCampos[1].end(), [](char c) { return c >= '0' && c <= '9'; })) {
      entries.push_back({'K', aCampos[2], aCampos[1]});
    } else if (aCampos.size() == 2 && (aCampos[0] == "N" || aCampos[0] == "D") && RelativoValido(aCampos[1])) {
      entries.push_back({aCampos[0][0], aCampos[1], {}});
    }
  }
  // Entries count only once sealed: before that no installed file was touched.
  if (lido.state != JournalState::kNone) lido.entries = std::move(entries);
  return lido;
}

JournalState ReplacementJournal::State() const { return ReadRecord().state; }

std::vector<std::pair<std::string, std::string>> ReplacementJournal::KeptVersions() const {
  std::vector<std::pair<std::string, std::string>> aGuardados;
  for (const JournalEntry& e : ReadRecord().entries) {
    if (e.kind == 'K') aGuardados.emplace_back(program_folder_ + e.relative, kept_folder_ + e.kept_name);
  }
  return aGuardados;
}

std::string ReplacementJournal::RelativePath(const std::string& sCaminho) const {
  if (sCaminho.size() <= program_folder_.size() ||
      platform::UpperCase(sCaminho.substr(0, program_folder_.size())) != platform::UpperCase(program_folder_)) {
    throw std::runtime_error("\"" + sCaminho + "\" is not below the program folder");
  }
  std::string relative = sCaminho.substr(program_folder_.size());
  if (relative.find_first_of("\t\r\n") != std::string::npos || !RelativoValido(relative)) {
    throw std::runtime_error("The update journal cannot name \"" + sCaminho + "\"");
  }
  return relative;
}

void ReplacementJournal::Begin() {
  Discard();
  if (!platform::CreateFolders(kept_folder_)) {
    throw std::runtime_error("Cannot create the update journal \"" + kept_folder_ + "\"");
  }
}

void ReplacementJournal::Keep(const std::string& sDestino) {
  const std::string relative = RelativePath(sDestino);
  if (!recorded_.insert(platform::UpperCase(relative)).second) return;
  const std::string sNome = Numero(++next_number_);
  const std::string kept_name = kept_folder_ + sNome;
  if (!platform::MakeHardLink(sDestino, kept_name)) {
    // Another volume below the program folder, or a file system without second names.
    if (!platform::CopyFileReplacing(sDestino, kept_name, between_steps_)) {
      throw std::runtime_error("Cannot keep \"" + sDestino +
                               "\" in the update journal: " + platform::LastOsError().message);
    }
    copies_to_flush_.push_back(kept_name);
  }
  entries_.push_back({'K', relative, sNome});
}

void ReplacementJournal::RecordAdded(const std::string& sDestino) {
  const std::string relative = RelativePath(sDestino);
  if (!recorded_.insert(platform::UpperCase(relative)).second) return;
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
    if (std::find(made_folders_.begin(), made_folders_.end(), *it) != made_folders_.end()) continue;
    made_folders_.push_back(*it);
    entries_.push_back({'D', RelativePath(*it), {}});
  }
  entries_.push_back({'N', relative, {}});
}

void ReplacementJournal::Seal() {
  for (const std::string& sCopia : copies_to_flush_) {
    if (!platform::FlushFile(sCopia)) {
      throw std::runtime_error("Cannot flush \"" + sCopia + "\": " + platform::LastOsError().message);
    }
    BetweenSteps();
  }
  platform::FlushFolder(kept_folder_);
  std::string sTexto = std::string(kCabecalho) + kFimLinha;
  for (const JournalEntry& e : entries_) {
    sTexto += std::string(1, e.kind) + "\t" + (e.kind == 'K' ? e.kept_name + "\t" : "") + e.relative + kFimLinha;
  }
  sTexto += std::string("=\t") + kFaseSubstituindo + kFimLinha;
  GravaNoDisco(record_path_, sTexto, "wb");
  platform::FlushFolder(folder_);
}

void ReplacementJournal::MarkReplaced() {
  // The new versions and their names reach the disk before the record says they are in place.
  if (!platform::FlushVolume(program_folder_)) {
    std::set<std::string> aPastas;
    for (const JournalEntry& e : entries_) {
      const std::string sDestino = program_folder_ + e.relative;
      if (e.kind != 'D' && platform::RegularFileExists(sDestino) && !platform::FlushFile(sDestino)) {
        throw std::runtime_error("Cannot flush \"" + sDestino + "\": " + platform::LastOsError().message);
      }
      BetweenSteps();
      aPastas.insert(base::FolderPart(sDestino));
    }
    for (const std::string& sPasta : aPastas) platform::FlushFolder(sPasta);
  }
  AppendLines(std::string("=\t") + kFaseSubstituido + kFimLinha);
}

void ReplacementJournal::MarkScriptStarted() { AppendLines(std::string("=\t") + kFaseScript + kFimLinha); }

void ReplacementJournal::AppendLines(const std::string& sLinhas) { GravaNoDisco(record_path_, sLinhas, "ab"); }

std::string ReplacementJournal::AsideName() {
  platform::CreateFolders(aside_folder_);
  for (int i = 1;; ++i) {
    const std::string sNome = aside_folder_ + Numero(i) + ".old";
    if (!platform::FileExists(sNome)) return sNome;
  }
}

RollbackOutcome ReplacementJournal::RollBack() {
  RollbackOutcome r;
  const ReadBack lido = ReadRecord();
  if (lido.state == JournalState::kNone) {
    Discard();
    return r;
  }
  std::set<std::string> aPastas;
  for (auto it = lido.entries.rbegin(); it != lido.entries.rend(); ++it) {
    const std::string sDestino = program_folder_ + it->relative;
    aPastas.insert(base::FolderPart(sDestino));
    BetweenSteps();
    if (it->kind == 'K') {
      const std::string kept_name = kept_folder_ + it->kept_name;
      // A kept version already gone was put back by a rollback that was itself interrupted.
      if (platform::FileExists(kept_name)) {
        platform::CreateFolders(base::FolderPart(sDestino));
        if (platform::PlaceByRename(kept_name, sDestino, AsideName()) == platform::Placement::kFailed) {
          if (!MesmoConteudo(kept_name, sDestino)) {
            r.not_restored.push_back(sDestino);
            continue;
          }
          // Never replaced (the file the replacement stopped at, say), and held by a program or
          // the system: what is there is the kept version already.
        }
      }
      ++r.restored;
    } else if (it->kind == 'N') {
      if (!platform::FileExists(sDestino)) continue;
      // A new program still running cannot be deleted on Windows, but it can be moved aside.
      if (platform::RemoveFile(sDestino) || platform::RenameReplacing(sDestino, AsideName())) {
        ++r.added_removed;
      } else {
        r.not_restored.push_back(sDestino);
      }
    } else {
      platform::RemoveEmptyFolder(sDestino);
    }
  }
  for (const std::string& sPasta : aPastas) platform::FlushFolder(sPasta);
  if (r.Complete()) Discard();
  return r;
}

void ReplacementJournal::Discard() {
  // The record goes first: without it the kept versions are only files.
  platform::RemoveFile(record_path_);
  if (platform::FileExists(folder_)) platform::FlushFolder(folder_);
  for (const std::string& kept_name : platform::ListFilesBelow(kept_folder_, true)) {
    // A kept program a process still runs from cannot be deleted on Windows: moved aside, it
    // goes with the next run's clean-up.
    if (!platform::RemoveFile(kept_name)) platform::RenameReplacing(kept_name, AsideName());
  }
  entries_.clear();
  copies_to_flush_.clear();
  made_folders_.clear();
  recorded_.clear();
  next_number_ = 0;
}

void ReplacementJournal::RemoveSetAside() {
  for (const std::string& sDeslocado : platform::ListFilesBelow(aside_folder_, true)) {
    if (!platform::RemoveFile(sDeslocado)) platform::DeleteAtRestart(sDeslocado);
  }
}

}  // namespace engine

#include "engine/apply/replacement_journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "base/text.h"
#include "engine/work_folders.h"
#include "engine/work_names.h"
#include "platform/file_placement.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/own_files.h"
#include "platform/paths.h"
#include "platform/text_case.h"
#include "trust/file_sha256.h"

namespace engine {
namespace {

// A record that is a link, a FIFO, a device or too large is refused, never waited on or read whole.
std::string LeArquivo(const std::string& sCaminho, bool& bExiste) {
  std::string sTexto;
  std::string why;
  const platform::OwnRead read = platform::ReadOwnFile(sCaminho, kMaxJournalRecordBytes, sTexto, &why);
  if (read == platform::OwnRead::kRefused) throw std::runtime_error(RefusalText(sCaminho, why));
  bExiste = read == platform::OwnRead::kRead;
  return sTexto;
}

// Appends text and has it reach the disk before returning.
void GravaNoDisco(const std::string& sCaminho, const std::string& sTexto) {
  std::string why;
  platform::OwnedFile file = platform::OpenOwnFile(sCaminho, platform::OwnOpen::kAppend, &why);
  if (!file) throw std::runtime_error(RefusalText(sCaminho, why));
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

// True when both files hold the same bytes: a file the replacement never reached needs no putting
// back. The journal's one byte compare (platform::FileHolds compares with bytes in memory, which a
// kept version of hundreds of megabytes is not); read through the updater's own handles, so that
// neither name is followed when it is a link.
bool MesmoConteudo(const std::string& sA, const std::string& sB) {
  const platform::OwnedFile a = platform::OpenOwnFile(sA, platform::OwnOpen::kRead);
  const platform::OwnedFile b = platform::OpenOwnFile(sB, platform::OwnOpen::kRead);
  if (!a || !b) return false;
  char bufA[8192], bufB[8192];
  while (true) {
    const std::size_t nA = std::fread(bufA, 1, sizeof bufA, a.get());
    const std::size_t nB = std::fread(bufB, 1, sizeof bufB, b.get());
    if (nA != nB || std::memcmp(bufA, bufB, nA) != 0) return false;
    if (nA == 0) return std::ferror(a.get()) == 0 && std::ferror(b.get()) == 0;
  }
}

}  // namespace

ReplacementJournal::ReplacementJournal(std::string program_folder)
    : program_folder_(std::move(program_folder)),
      folder_(program_folder_ + kJournalFolderName + platform::kPathDelim),
      record_path_(folder_ + kJournalRecordName),
      kept_folder_(folder_ + kJournalKeptFolderName + platform::kPathDelim),
      aside_folder_(folder_ + kJournalAsideFolderName + platform::kPathDelim) {}

void ReplacementJournal::RefuseLinkedFolders() const {
  // Outermost first: a folder below one that is a link is not even looked at.
  for (const std::string* sPasta : {&folder_, &kept_folder_, &aside_folder_}) {
    const platform::PathKind kind = platform::KindOf(*sPasta);
    if (kind == platform::PathKind::kMissing || kind == platform::PathKind::kFolder) continue;
    throw std::runtime_error(
        RefusalText(*sPasta, kind == platform::PathKind::kLink ? platform::kRefusedLink : platform::kRefusedNotFolder));
  }
}

std::optional<std::string> ReplacementJournal::Refused(const std::string& sDestino, const JournalRecord& lido) const {
  if (platform::NoLinkBelow(program_folder_, sDestino)) return std::nullopt;
  // A sub-folder the administrator made a junction or mount (another volume, a share) was
  // written through by the replacement itself; the rollback may go the same way, but only while
  // it still leads where it led then, and never through a link at the file's own name.
  const std::string sPasta = base::FolderPart(sDestino);
  if (sPasta.size() <= program_folder_.size()) return RefusalText(sDestino, kLeadsOutside);
  const auto found = lido.linked_folders.find(RelativePath(sPasta));
  if (found != lido.linked_folders.end() && platform::KindOf(sDestino) != platform::PathKind::kLink &&
      platform::WhereFolderLeads(sPasta) == found->second) {
    return std::nullopt;
  }
  return RefusalText(sDestino, kLeadsOutside);
}

std::map<std::string, std::string> ReplacementJournal::LinkedFolders() const {
  std::set<std::string> aPastas;
  for (const JournalEntry& e : entries_) {
    if (e.kind != 'D') aPastas.insert(base::FolderPart(program_folder_ + e.relative));
  }
  std::map<std::string, std::string> linked;
  for (const std::string& sPasta : aPastas) {
    if (sPasta.size() <= program_folder_.size() || platform::NoLinkBelow(program_folder_, sPasta)) continue;
    const std::string sOnde = platform::WhereFolderLeads(sPasta);
    // Tabs and line ends would make the record unreadable: such a folder is simply not vouched for.
    if (sOnde.empty() || sOnde.find_first_of("\t\r\n") != std::string::npos) continue;
    linked[RelativePath(sPasta)] = sOnde;
  }
  return linked;
}

JournalRecord ReplacementJournal::ReadRecord() const {
  RefuseLinkedFolders();
  bool bExiste = false;
  const std::string sTexto = LeArquivo(record_path_, bExiste);
  // The record is sealed whole by a rename: from here on whatever does not read back is damage,
  // and under a damaged record nothing is undone or discarded.
  return bExiste ? ParseJournalRecord(sTexto) : JournalRecord{};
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
  if (relative.find_first_of("\t\r\n") != std::string::npos || !JournalMayName(relative)) {
    throw std::runtime_error("The update journal cannot name \"" + sCaminho + "\"");
  }
  return relative;
}

void ReplacementJournal::Begin() {
  const JournalRecord lido = ReadRecord();
  if (!lido.damage.empty()) {
    throw std::runtime_error("The update journal \"" + record_path_ + "\" is damaged (" + lido.damage +
                             "): its kept versions stay for an administrator, no update replaces them");
  }
  Discard();
  for (const std::string* sPasta : {&folder_, &kept_folder_}) {
    if (const auto refused = PrepareOwnFolder(*sPasta)) {
      throw std::runtime_error("Cannot create the update journal: " + *refused);
    }
  }
}

JournalPlaced ReplacementJournal::PlacedFrom(const std::string& sNovaVersao) const {
  JournalPlaced placed;
  if (sNovaVersao.empty()) return placed;
  const std::optional<trust::FileDigest> digest = trust::DigestOfFile(sNovaVersao, after_each_step_);
  if (!digest) {
    throw std::runtime_error("Cannot read \"" + sNovaVersao +
                             "\" for the update journal: " + platform::LastOsError().message);
  }
  placed.what = JournalPlaced::kKnown;
  placed.size = digest->size;
  placed.sha256 = digest->sha256;
  return placed;
}

void ReplacementJournal::KeepRemoved(const std::string& sDestino) {
  const bool bNovo = !recorded_.contains(platform::UpperCase(RelativePath(sDestino)));
  Keep(sDestino);
  // A file the package places too keeps that version as the one placed: a run may stop before
  // the removal, with it in place.
  if (bNovo) entries_.back().placed.what = JournalPlaced::kRemoved;
}

void ReplacementJournal::Keep(const std::string& sDestino, const std::string& sNovaVersao) {
  const std::string relative = RelativePath(sDestino);
  if (!recorded_.insert(platform::UpperCase(relative)).second) return;
  const JournalPlaced placed = PlacedFrom(sNovaVersao);
  const std::string sNome = NumberedName(++next_number_);
  const std::string kept_name = kept_folder_ + sNome;
  if (!platform::MakeHardLink(sDestino, kept_name)) {
    // Another volume below the program folder, or a file system without second names.
    if (!platform::CopyFileReplacing(sDestino, kept_name, after_each_step_)) {
      throw std::runtime_error("Cannot keep \"" + sDestino +
                               "\" in the update journal: " + platform::LastOsError().message);
    }
    copies_to_flush_.push_back(kept_name);
  }
  entries_.push_back({'K', relative, sNome, placed});
}

void ReplacementJournal::RecordAdded(const std::string& sDestino, const std::string& sNovaVersao) {
  const std::string relative = RelativePath(sDestino);
  if (!recorded_.insert(platform::UpperCase(relative)).second) return;
  const JournalPlaced placed = PlacedFrom(sNovaVersao);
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
    entries_.push_back({'D', RelativePath(*it), {}, {}});
  }
  entries_.push_back({'N', relative, {}, placed});
}

void ReplacementJournal::Seal() {
  for (const std::string& sCopia : copies_to_flush_) {
    if (!platform::FlushFile(sCopia)) {
      throw std::runtime_error("Cannot flush \"" + sCopia + "\": " + platform::LastOsError().message);
    }
    BetweenSteps();
  }
  platform::FlushFolder(kept_folder_);
  const std::string sTexto = SealedRecordText(entries_, LinkedFolders());
  // Written beside and renamed into place: a record on the disk is always a whole one.
  if (!platform::WriteOwnFileWhole(record_path_, sTexto)) {
    throw std::runtime_error("Cannot write the update journal \"" + record_path_ +
                             "\": " + platform::LastOsError().message);
  }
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
  AppendLines(PhaseLine(JournalState::kReplaced));
}

void ReplacementJournal::MarkScriptStarted() { AppendLines(PhaseLine(JournalState::kScriptStarted)); }

void ReplacementJournal::AppendLines(const std::string& sLinhas) {
  RefuseLinkedFolders();
  GravaNoDisco(record_path_, sLinhas);
}

std::string ReplacementJournal::AsideName() {
  RefuseLinkedFolders();
  // Made once, as the updater's own; the check above stands for it from then on.
  if (platform::KindOf(aside_folder_) == platform::PathKind::kMissing) PrepareOwnFolder(aside_folder_);
  for (int i = 1;; ++i) {
    const std::string sNome = aside_folder_ + NumberedName(i) + ".old";
    if (!platform::FileExists(sNome)) return sNome;
  }
}

bool ReplacementJournal::StillAsPlaced(const std::string& sDestino, const JournalPlaced& placed) const {
  std::error_code ec;
  const auto size = std::filesystem::file_size(platform::PathFromUtf8(sDestino), ec);
  // Another size needs no reading: the file is not the one placed.
  if (ec || static_cast<std::int64_t>(size) != placed.size) return false;
  const std::optional<trust::FileDigest> digest = trust::DigestOfFile(sDestino, after_each_step_);
  return digest && digest->size == placed.size && digest->sha256 == placed.sha256;
}

// A kept version goes back over the version the update placed, over nothing, and over a file that
// holds the kept version already; a file the product has changed since stays as it is.
bool ReplacementJournal::MayPutBack(const JournalEntry& e, const std::string& sDestino,
                                    const std::string& kept_name) const {
  if (e.placed.what == JournalPlaced::kUnknown || !platform::FileExists(sDestino)) return true;
  if (e.placed.what == JournalPlaced::kKnown && StillAsPlaced(sDestino, e.placed)) return true;
  return MesmoConteudo(kept_name, sDestino);
}

RollbackOutcome ReplacementJournal::RollBack() {
  RollbackOutcome r;
  const JournalRecord lido = ReadRecord();
  if (!lido.damage.empty()) {
    r.damage = record_path_ + ", " + lido.damage;
    return r;
  }
  if (lido.state == JournalState::kNone) {
    Discard();
    return r;
  }
  std::set<std::string> aPastas;
  for (auto it = lido.entries.rbegin(); it != lido.entries.rend(); ++it) {
    const std::string sDestino = program_folder_ + it->relative;
    aPastas.insert(base::FolderPart(sDestino));
    BetweenSteps();
    // Nothing is written or deleted through a link: the path may have been swapped for one
    // since the replacement, leading anywhere on the machine.
    const std::optional<std::string> refused = Refused(sDestino, lido);
    if (refused && it->kind != 'D') {
      r.not_restored.push_back(*refused);
      continue;
    }
    if (it->kind == 'K') {
      const std::string kept_name = kept_folder_ + it->kept_name;
      const platform::PathKind kept_kind = platform::KindOf(kept_name);
      if (kept_kind != platform::PathKind::kMissing && kept_kind != platform::PathKind::kRegular) {
        r.not_restored.push_back(
            RefusalText(sDestino, "its kept version \"" + kept_name + "\" is not a regular file of its own"));
        continue;
      }
      // A kept version already gone was put back by a rollback that was itself interrupted.
      if (kept_kind == platform::PathKind::kRegular) {
        if (!MayPutBack(*it, sDestino, kept_name)) {
          r.left_changed.push_back(sDestino);
          continue;
        }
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
      if (it->placed.what == JournalPlaced::kKnown && !StillAsPlaced(sDestino, it->placed)) {
        r.left_changed.push_back(sDestino);
        continue;
      }
      // A new program still running cannot be deleted on Windows, but it can be moved aside.
      if (platform::RemoveFile(sDestino) || platform::RenameReplacing(sDestino, AsideName())) {
        ++r.added_removed;
      } else {
        r.not_restored.push_back(sDestino);
      }
    } else if (!refused) {
      platform::RemoveEmptyFolder(sDestino);
    }
  }
  for (const std::string& sPasta : aPastas) platform::FlushFolder(sPasta);
  if (r.Complete()) Discard();
  return r;
}

void ReplacementJournal::Discard() {
  RefuseLinkedFolders();
  // The record goes first: without it the kept versions are only files.
  platform::RemoveFile(record_path_);
  platform::RemoveFile(record_path_ + ".new");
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
  RefuseLinkedFolders();
  for (const std::string& sDeslocado : platform::ListFilesBelow(aside_folder_, true)) {
    if (!platform::RemoveFile(sDeslocado)) platform::DeleteAtRestart(sDeslocado);
  }
}

}  // namespace engine

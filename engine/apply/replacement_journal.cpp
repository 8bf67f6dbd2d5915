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
#include "engine/apply/destination_ways.h"
#include "engine/work_folders.h"
#include "engine/work_names.h"
#include "platform/file_placement.h"
#include "platform/files.h"
#include "platform/folder_move.h"
#include "platform/last_error.h"
#include "platform/own_files.h"
#include "platform/paths.h"
#include "platform/text_case.h"
#include "trust/file_sha256.h"

namespace engine {
namespace {

// A record that is a link, a FIFO, a device or too large is refused, never waited on or read whole.
std::string ReadRecordText(const std::string& path, bool& exists) {
  std::string text;
  std::string why;
  const platform::OwnRead read = platform::ReadOwnFile(path, kMaxJournalRecordBytes, text, &why);
  if (read == platform::OwnRead::kRefused) throw std::runtime_error(RefusalText(path, why));
  exists = read == platform::OwnRead::kRead;
  return text;
}

// Appends text and has it reach the disk before returning.
void AppendAndFlush(const std::string& path, const std::string& text) {
  std::string why;
  platform::OwnedFile file = platform::OpenOwnFile(path, platform::OwnOpen::kAppend, &why);
  if (!file) throw std::runtime_error(RefusalText(path, why));
  bool ok = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  ok = file.Close() && ok;
  if (!ok || !platform::FlushFile(path)) {
    throw std::runtime_error("Cannot write the update journal \"" + path + "\": " + platform::LastOsError().message);
  }
}

// True when both files hold the same bytes: a file the replacement never reached needs no putting
// back. The journal's one byte compare (platform::FileHolds compares with bytes in memory, which a
// kept version of hundreds of megabytes is not); read through the updater's own handles, so that
// neither name is followed when it is a link.
bool SameBytes(const std::string& path_a, const std::string& path_b) {
  const platform::OwnedFile a = platform::OpenOwnFile(path_a, platform::OwnOpen::kRead);
  const platform::OwnedFile b = platform::OpenOwnFile(path_b, platform::OwnOpen::kRead);
  if (!a || !b) return false;
  char block_a[8192], block_b[8192];
  while (true) {
    const std::size_t read_a = std::fread(block_a, 1, sizeof block_a, a.get());
    const std::size_t read_b = std::fread(block_b, 1, sizeof block_b, b.get());
    if (read_a != read_b || std::memcmp(block_a, block_b, read_a) != 0) return false;
    if (read_a == 0) return std::ferror(a.get()) == 0 && std::ferror(b.get()) == 0;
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
  for (const std::string* folder : {&folder_, &kept_folder_, &aside_folder_}) {
    const platform::PathKind kind = platform::KindOf(*folder);
    if (kind == platform::PathKind::kMissing || kind == platform::PathKind::kFolder) continue;
    throw std::runtime_error(
        RefusalText(*folder, kind == platform::PathKind::kLink ? platform::kRefusedLink : platform::kRefusedNotFolder));
  }
}

std::optional<std::string> ReplacementJournal::Refused(const std::string& destination,
                                                       const JournalRecord& record) const {
  return RefusedWay(program_folder_, destination, record.linked_folders);
}

std::optional<std::string> ReplacementJournal::RefusedNow(const std::string& destination) const {
  return RefusedWay(program_folder_, destination, linked_folders_);
}

std::map<std::string, std::string> ReplacementJournal::LinkedFolders() const {
  std::set<std::string> folders;
  for (const JournalEntry& e : entries_) {
    if (e.kind != 'D') folders.insert(base::FolderPart(program_folder_ + e.relative));
  }
  return LinkedFoldersOf(program_folder_, std::vector<std::string>(folders.begin(), folders.end()));
}

JournalRecord ReplacementJournal::ReadRecord() const {
  RefuseLinkedFolders();
  bool exists = false;
  const std::string text = ReadRecordText(record_path_, exists);
  // The record is sealed whole by a rename: from here on whatever does not read back is damage,
  // and under a damaged record nothing is undone or discarded.
  return exists ? ParseJournalRecord(text) : JournalRecord{};
}

JournalState ReplacementJournal::State() const { return ReadRecord().state; }

std::vector<std::pair<std::string, std::string>> ReplacementJournal::KeptVersions() const {
  std::vector<std::pair<std::string, std::string>> kept;
  for (const JournalEntry& e : ReadRecord().entries) {
    if (e.kind == 'K') kept.emplace_back(program_folder_ + e.relative, kept_folder_ + e.kept_name);
  }
  return kept;
}

std::string ReplacementJournal::RelativePath(const std::string& path) const {
  if (path.size() <= program_folder_.size() ||
      platform::UpperCase(path.substr(0, program_folder_.size())) != platform::UpperCase(program_folder_)) {
    throw std::runtime_error("\"" + path + "\" is not below the program folder");
  }
  std::string relative = path.substr(program_folder_.size());
  if (relative.find_first_of("\t\r\n") != std::string::npos || !JournalMayName(relative)) {
    throw std::runtime_error("The update journal cannot name \"" + path + "\"");
  }
  return relative;
}

void ReplacementJournal::Begin() {
  const JournalRecord record = ReadRecord();
  if (!record.damage.empty()) {
    throw std::runtime_error("The update journal \"" + record_path_ + "\" is damaged (" + record.damage +
                             "): its kept versions stay for an administrator, no update replaces them");
  }
  Discard();
  for (const std::string* folder : {&folder_, &kept_folder_}) {
    if (const auto refused = PrepareOwnFolder(*folder)) {
      throw std::runtime_error("Cannot create the update journal: " + *refused);
    }
  }
}

JournalPlaced ReplacementJournal::PlacedFrom(const std::string& new_version) const {
  JournalPlaced placed;
  if (new_version.empty()) return placed;
  const std::optional<trust::FileDigest> digest = trust::DigestOfFile(new_version, after_each_step_);
  if (!digest) {
    throw std::runtime_error("Cannot read \"" + new_version +
                             "\" for the update journal: " + platform::LastOsError().message);
  }
  placed.what = JournalPlaced::kKnown;
  placed.size = digest->size;
  placed.sha256 = digest->sha256;
  return placed;
}

void ReplacementJournal::KeepRemoved(const std::string& destination) {
  const bool first_time = !recorded_.contains(platform::UpperCase(RelativePath(destination)));
  Keep(destination);
  // A file the package places too keeps that version as the one placed: a run may stop before
  // the removal, with it in place.
  if (first_time) entries_.back().placed.what = JournalPlaced::kRemoved;
}

void ReplacementJournal::Keep(const std::string& destination, const std::string& new_version) {
  const std::string relative = RelativePath(destination);
  if (!recorded_.insert(platform::UpperCase(relative)).second) return;
  const JournalPlaced placed = PlacedFrom(new_version);
  const std::string name = NumberedName(++next_number_);
  const std::string kept_name = kept_folder_ + name;
  if (!platform::MakeHardLink(destination, kept_name)) {
    // Another volume below the program folder, or a file system without second names.
    if (!platform::CopyFileReplacing(destination, kept_name, after_each_step_)) {
      throw std::runtime_error("Cannot keep \"" + destination +
                               "\" in the update journal: " + platform::LastOsError().message);
    }
    copies_to_flush_.push_back(kept_name);
  }
  entries_.push_back({'K', relative, name, placed});
}

void ReplacementJournal::RecordMadeFolders(const std::string& folder_path) {
  // The folders missing, outermost first, so that undoing in reverse order meets a file before its
  // folder and an inner folder before its parent. A file in a folder's place is one too: kept by
  // KeepFilesInTheWay, removed by the replacement, and the folder made there.
  std::vector<std::string> folders;
  for (std::string folder = folder_path; folder.size() > program_folder_.size();) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    if (folder.size() <= program_folder_.size()) break;
    const platform::PathKind kind = platform::KindOf(folder);
    if (kind != platform::PathKind::kMissing && kind != platform::PathKind::kRegular) break;
    folders.push_back(folder);
    folder = base::FolderPart(folder);
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (std::find(made_folders_.begin(), made_folders_.end(), *it) != made_folders_.end()) continue;
    made_folders_.push_back(*it);
    entries_.push_back({'D', RelativePath(*it), {}, {}});
  }
}

void ReplacementJournal::RecordAdded(const std::string& destination, const std::string& new_version) {
  const std::string relative = RelativePath(destination);
  if (!recorded_.insert(platform::UpperCase(relative)).second) return;
  const JournalPlaced placed = PlacedFrom(new_version);
  RecordMadeFolders(base::FolderPart(destination));
  entries_.push_back({'N', relative, {}, placed});
}

void ReplacementJournal::RecordFolder(const std::string& folder) {
  KeepFilesInTheWay(folder);
  RecordMadeFolders(folder);
}

void ReplacementJournal::KeepFilesInTheWay(const std::string& destination) {
  for (const std::string& file : FilesInTheWay(program_folder_, destination)) KeepRemoved(file);
}

void ReplacementJournal::KeepFolder(const std::string& destination) {
  const std::string relative = RelativePath(destination);
  if (!recorded_.insert(platform::UpperCase(relative) + "/").second) return;
  entries_.push_back({'P', relative, NumberedName(++next_number_), {}});
}

bool ReplacementJournal::MoveFolderAside(const std::string& destination) {
  const std::string relative = RelativePath(destination);
  for (const JournalEntry& e : entries_) {
    if (e.kind != 'P' || platform::UpperCase(e.relative) != platform::UpperCase(relative)) continue;
    RefuseLinkedFolders();
    // The folder's name moves, never what a link there would lead to.
    if (platform::KindOf(destination) != platform::PathKind::kFolder) return false;
    return platform::MoveFolder(destination, kept_folder_ + e.kept_name);
  }
  return false;
}

void ReplacementJournal::Seal() {
  for (const std::string& copy : copies_to_flush_) {
    if (!platform::FlushFile(copy)) {
      throw std::runtime_error("Cannot flush \"" + copy + "\": " + platform::LastOsError().message);
    }
    BetweenSteps();
  }
  platform::FlushFolder(kept_folder_);
  linked_folders_ = LinkedFolders();
  const std::string text = SealedRecordText(entries_, linked_folders_);
  // Written beside and renamed into place: a record on the disk is always a whole one.
  std::string why;
  if (!platform::WriteOwnFileWhole(record_path_, text, &why)) {
    // A plant where the record is written beside is named as the refusal it is.
    if (!why.empty()) throw std::runtime_error(RefusalText(record_path_ + ".new", why));
    throw std::runtime_error("Cannot write the update journal \"" + record_path_ +
                             "\": " + platform::LastOsError().message);
  }
  platform::FlushFolder(folder_);
}

void ReplacementJournal::MarkReplaced() {
  // The new versions and their names reach the disk before the record says they are in place.
  if (!platform::FlushVolume(program_folder_)) {
    std::set<std::string> folders;
    for (const JournalEntry& e : entries_) {
      const std::string destination = program_folder_ + e.relative;
      if (e.kind != 'D' && platform::RegularFileExists(destination) && !platform::FlushFile(destination)) {
        throw std::runtime_error("Cannot flush \"" + destination + "\": " + platform::LastOsError().message);
      }
      BetweenSteps();
      folders.insert(base::FolderPart(destination));
    }
    for (const std::string& folder : folders) platform::FlushFolder(folder);
  }
  AppendLines(PhaseLine(JournalState::kReplaced));
}

void ReplacementJournal::MarkScriptStarted() { AppendLines(PhaseLine(JournalState::kScriptStarted)); }

void ReplacementJournal::AppendLines(const std::string& lines) {
  RefuseLinkedFolders();
  AppendAndFlush(record_path_, lines);
}

std::string ReplacementJournal::AsideName() {
  RefuseLinkedFolders();
  // Made once, as the updater's own; the check above stands for it from then on.
  if (platform::KindOf(aside_folder_) == platform::PathKind::kMissing) PrepareOwnFolder(aside_folder_);
  for (int i = 1;; ++i) {
    const std::string name = aside_folder_ + NumberedName(i) + ".old";
    if (!platform::FileExists(name)) return name;
  }
}

bool ReplacementJournal::StillAsPlaced(const std::string& destination, const JournalPlaced& placed) const {
  std::error_code ec;
  const auto size = std::filesystem::file_size(platform::PathFromUtf8(destination), ec);
  // Another size needs no reading: the file is not the one placed.
  if (ec || static_cast<std::int64_t>(size) != placed.size) return false;
  const std::optional<trust::FileDigest> digest = trust::DigestOfFile(destination, after_each_step_);
  return digest && digest->size == placed.size && digest->sha256 == placed.sha256;
}

// A kept version goes back over the version the update placed, over nothing, and over a file that
// holds the kept version already; a file the product has changed since stays as it is.
bool ReplacementJournal::MayPutBack(const JournalEntry& e, const std::string& destination,
                                    const std::string& kept_name) const {
  if (e.placed.what == JournalPlaced::kUnknown || !platform::FileExists(destination)) return true;
  if (e.placed.what == JournalPlaced::kKnown && StillAsPlaced(destination, e.placed)) return true;
  return SameBytes(kept_name, destination);
}

void ReplacementJournal::PutFolderBack(const JournalEntry& e, const std::string& destination,
                                       RollbackOutcome& r) const {
  const std::string kept_name = kept_folder_ + e.kept_name;
  const platform::PathKind kept_kind = platform::KindOf(kept_name);
  // Never moved (the replacement stopped before it), or moved back by a rollback interrupted since.
  if (kept_kind == platform::PathKind::kMissing) return;
  if (kept_kind != platform::PathKind::kFolder) {
    r.not_restored.push_back(
        RefusalText(destination, "its kept folder \"" + kept_name + "\" is not a folder of its own"));
    return;
  }
  // What stands there now (the file the update placed, changed since) stays, and so does the kept
  // folder, for an administrator: a whole folder is never discarded with the journal.
  if (platform::KindOf(destination) != platform::PathKind::kMissing) {
    r.not_restored.push_back(
        RefusalText(destination, "its kept folder \"" + kept_name + "\" cannot go back: something else is there"));
    return;
  }
  platform::CreateFolders(base::FolderPart(destination));
  if (!platform::MoveFolder(kept_name, destination)) {
    r.not_restored.push_back(destination);
    return;
  }
  ++r.restored;
}

RollbackOutcome ReplacementJournal::RollBack() {
  RollbackOutcome r;
  const JournalRecord record = ReadRecord();
  if (!record.damage.empty()) {
    r.damage = record_path_ + ", " + record.damage;
    return r;
  }
  if (record.state == JournalState::kNone) {
    Discard();
    return r;
  }
  std::set<std::string> folders;
  for (auto it = record.entries.rbegin(); it != record.entries.rend(); ++it) {
    const std::string destination = program_folder_ + it->relative;
    folders.insert(base::FolderPart(destination));
    BetweenSteps();
    // Nothing is written or deleted through a link: the path may have been swapped for one
    // since the replacement, leading anywhere on the machine.
    const std::optional<std::string> refused = Refused(destination, record);
    if (refused && it->kind != 'D') {
      r.not_restored.push_back(*refused);
      continue;
    }
    if (it->kind == 'K') {
      const std::string kept_name = kept_folder_ + it->kept_name;
      const platform::PathKind kept_kind = platform::KindOf(kept_name);
      if (kept_kind != platform::PathKind::kMissing && kept_kind != platform::PathKind::kRegular) {
        r.not_restored.push_back(
            RefusalText(destination, "its kept version \"" + kept_name + "\" is not a regular file of its own"));
        continue;
      }
      // A kept version already gone was put back by a rollback that was itself interrupted.
      if (kept_kind == platform::PathKind::kRegular) {
        if (!MayPutBack(*it, destination, kept_name)) {
          r.left_changed.push_back(destination);
          continue;
        }
        platform::CreateFolders(base::FolderPart(destination));
        if (platform::PlaceByRename(kept_name, destination, AsideName()) == platform::Placement::kFailed) {
          if (!SameBytes(kept_name, destination)) {
            r.not_restored.push_back(destination);
            continue;
          }
          // Never replaced (the file the replacement stopped at, say), and held by a program or
          // the system: what is there is the kept version already.
        }
      }
      ++r.restored;
    } else if (it->kind == 'N') {
      // Nothing placed there: missing, or still the earlier release's folder (kept by a P entry),
      // which the replacement never reached.
      const platform::PathKind kind = platform::KindOf(destination);
      if (kind == platform::PathKind::kMissing || kind == platform::PathKind::kFolder) continue;
      if (it->placed.what == JournalPlaced::kKnown && !StillAsPlaced(destination, it->placed)) {
        r.left_changed.push_back(destination);
        continue;
      }
      // A new program still running cannot be deleted on Windows, but it can be moved aside.
      if (platform::RemoveFile(destination) || platform::RenameReplacing(destination, AsideName())) {
        ++r.added_removed;
      } else {
        r.not_restored.push_back(destination);
      }
    } else if (it->kind == 'P') {
      PutFolderBack(*it, destination, r);
    } else if (!refused) {
      platform::RemoveEmptyFolder(destination);
    }
  }
  for (const std::string& folder : folders) platform::FlushFolder(folder);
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
  // The kept folders' own folders, links inside them removed as links.
  platform::EmptyFolder(kept_folder_);
  entries_.clear();
  copies_to_flush_.clear();
  made_folders_.clear();
  recorded_.clear();
  next_number_ = 0;
}

void ReplacementJournal::RemoveSetAside() {
  RefuseLinkedFolders();
  for (const std::string& set_aside : platform::ListFilesBelow(aside_folder_, true)) {
    if (!platform::RemoveFile(set_aside)) platform::DeleteAtRestart(set_aside);
  }
}

}  // namespace engine

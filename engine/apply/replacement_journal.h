#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/apply/journal_record.h"

namespace engine {

// Why a rollback leaves a file alone.
inline constexpr const char* kLeadsOutside = "a link or junction on its way may lead out of the program folder";

// What a rollback did.
struct RollbackOutcome {
  int restored = 0;                       // installed files given their kept version back
  int added_removed = 0;                  // files the update had added, removed
  std::vector<std::string> not_restored;  // files that could not be put back, by full path (and why, when refused)
  // Files changed since the update placed them (the product wrote them): left as they are, by full
  // path. Leaving them is what the rollback means to do, so they do not make it incomplete.
  std::vector<std::string> left_changed;
  // The record could not be read whole: the record's path and the line, and why. Nothing was put
  // back, removed or discarded.
  std::string damage;
  bool Complete() const { return not_restored.empty() && damage.empty(); }
};

// The replacement as a transaction. Before an installed file is replaced its current version is
// kept in the journal (a second name for the same file where the volume allows, a copy
// otherwise); a new file is recorded as new. The record is written and flushed to the disk at
// the phase boundaries, after what it describes: a power cut never leaves it claiming a kept
// version, or a finished replacement, that the disk does not hold.
//
// Each entry carries the size and SHA-256 of the version the update places, so that a rollback
// puts back, or removes, only a file still as placed: one the product has written since is left.
//
// On disk: _UPDJRN/diario.txt (the record, drawn in journal_record.h; sealed whole by a rename, so
// a record that does not read back whole was damaged),
// _UPDJRN/guardados/ (the kept versions and folders, numbered), _UPDJRN/deslocados/ (installed
// files a running program held, renamed aside to let the new version in; removed at the next run).
class ReplacementJournal {
 public:
  explicit ReplacementJournal(std::string program_folder);  // ends with a delimiter

  JournalState State() const;

  // Called after every block of a large file hashed or copied (the new versions, the kept ones, the
  // installed files at a rollback), after each file's flush and each file put back, so that a
  // window lets its messages through.
  void SetAfterEachStep(std::function<void()> after_each_step) { after_each_step_ = std::move(after_each_step); }

  // A new journal, the previous one (its kept versions) discarded. A damaged one is not discarded:
  // raises std::runtime_error then, as when the folder cannot be made.
  void Begin();
  // Keeps the current version of the installed file `destination`, which the file `new_version` will
  // replace (empty: not known, and a rollback puts the kept version back whatever is there then).
  // Raises std::runtime_error.
  void Keep(const std::string& destination, const std::string& new_version = {});
  // Keeps the installed file `destination`, which the update removes. Raises std::runtime_error.
  void KeepRemoved(const std::string& destination);
  // Records `destination` as a file the update adds (a copy of `new_version`; empty: not known, and a
  // rollback removes whatever is there), with the folders it will make. Raises std::runtime_error.
  void RecordAdded(const std::string& destination, const std::string& new_version = {});
  // Keeps the regular files standing where `destination` needs a folder (a file of the earlier
  // release that the new one makes a folder), each as a file the update removes. Raises
  // std::runtime_error.
  void KeepFilesInTheWay(const std::string& destination);
  // Records the installed folder `destination`, which a file of the update replaces: the
  // replacement moves it whole into the journal (MoveFolderAside), a rollback moves it back, all it
  // holds with it. Raises std::runtime_error.
  void KeepFolder(const std::string& destination);
  // Records the folder `folder` (ending with a delimiter) as one the update makes when missing: a
  // release's empty folder. Raises std::runtime_error.
  void RecordFolder(const std::string& folder);
  // Flushes the kept versions, then writes and flushes the record: from here on installed files
  // may be touched. Raises std::runtime_error.
  void Seal();
  // Flushes the folders of every replaced file, then records that all are in place.
  void MarkReplaced();
  // Records that the post-update script starts. Raises std::runtime_error.
  void MarkScriptStarted();

  // A free name in the aside folder for an installed file that a running program holds.
  std::string AsideName();
  // Moves the folder KeepFolder recorded at `destination` into the journal. False, with the
  // system's error, when it cannot be moved (a program running from it, another volume).
  bool MoveFolderAside(const std::string& destination);
  // Why nothing may be written at `destination` now (RefusedWay, with the folders the sealed
  // record vouches for); nothing when it may.
  std::optional<std::string> RefusedNow(const std::string& destination) const;

  // Puts the kept versions back and removes the added files and the folders made for them (when
  // empty), each only where the file is still as the update placed it. The journal is discarded
  // once everything is back; otherwise it stays, so that the next run tries again. A damaged
  // record is a failure: nothing is done and the journal stays.
  RollbackOutcome RollBack();
  // Deletes the journal and its kept versions.
  void Discard();
  // Deletes the files renamed aside by earlier runs; one still held is left to the system to
  // delete at the next restart.
  void RemoveSetAside();

  const std::string& Folder() const { return folder_; }

  // The kept versions the sealed journal on disk names, in its order: the installed file's full
  // path and the kept version's.
  std::vector<std::pair<std::string, std::string>> KeptVersions() const;

 private:
  // Raises std::runtime_error when the journal's folder, or one of its own, is a link, a junction
  // or anything but a folder: nothing is read, written or deleted through it.
  void RefuseLinkedFolders() const;
  // Why nothing may be written or deleted at `destination` (a link or junction on the way, or at it,
  // other than one the replacement itself went through to the same place), as the run log names
  // it; nothing when the path stays below the program folder.
  std::optional<std::string> Refused(const std::string& destination, const JournalRecord& record) const;
  // The record's L lines: each destination folder reached through a link (relative), and where it leads.
  std::map<std::string, std::string> LinkedFolders() const;
  JournalRecord ReadRecord() const;
  JournalPlaced PlacedFrom(const std::string& new_version) const;
  bool StillAsPlaced(const std::string& destination, const JournalPlaced& placed) const;
  bool MayPutBack(const JournalEntry& e, const std::string& destination, const std::string& kept_name) const;
  // RollBack's share for a kept folder (P): moved back whole where nothing stands in its place.
  void PutFolderBack(const JournalEntry& e, const std::string& destination, RollbackOutcome& r) const;
  // The folders RecordAdded and RecordFolder record as made for `folder`, outermost first.
  void RecordMadeFolders(const std::string& folder);
  void AppendLines(const std::string& lines);
  std::string RelativePath(const std::string& path) const;

  std::string program_folder_;
  std::string folder_;        // _UPDJRN + delimiter
  std::string record_path_;   // the record's file
  std::string kept_folder_;   // kept versions' folder + delimiter
  std::string aside_folder_;  // aside folder + delimiter
  std::vector<JournalEntry> entries_;
  std::vector<std::string> copies_to_flush_;           // kept versions written as copies, to flush
  std::vector<std::string> made_folders_;              // folders recorded as made, full paths
  std::set<std::string> recorded_;                     // destinations recorded, upper-cased: each is kept once
  std::map<std::string, std::string> linked_folders_;  // what the seal vouched for (its L lines)
  int next_number_ = 0;
  std::function<void()> after_each_step_;
  void BetweenSteps() const {
    if (after_each_step_) after_each_step_();
  }
};

}  // namespace engine

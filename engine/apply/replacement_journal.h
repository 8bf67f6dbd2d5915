#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// The journal's folder below the program folder; its name holds "UPD", so the backup leaves it out.
inline constexpr const char* kJournalFolder = "_UPDJRN";

// What the journal on disk says of the replacement it follows.
enum class JournalState {
  kNone,           // no journal, or one never sealed: no installed file was touched under it
  kReplacing,      // files are being replaced, or were by a run that did not finish
  kReplaced,       // every file replaced and on the disk; the post-update script not yet started
  kScriptStarted,  // the post-update script has started: the update is no longer undone by itself
};

// What a rollback did.
struct RollbackOutcome {
  int restored = 0;                       // installed files given their kept version back
  int added_removed = 0;                  // files the update had added, removed
  std::vector<std::string> not_restored;  // files that could not be put back, by full path
  bool Complete() const { return not_restored.empty(); }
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

  JournalState State() const;

  // A new journal, the previous one (its kept versions) discarded. Raises std::runtime_error.
  void Begin();
  // Keeps the current version of the installed file sDestino. Raises std::runtime_error.
  void Keep(const std::string& sDestino);
  // Records sDestino as a file the update adds, with the folders it will make.
  void RecordAdded(const std::string& sDestino);
  // Flushes the kept versions, then writes and flushes the record: from here on installed files
  // may be touched. Raises std::runtime_error.
  void Seal();
  // Flushes the folders of every replaced file, then records that all are in place.
  void MarkReplaced();
  // Records that the post-update script starts. Raises std::runtime_error.
  void MarkScriptStarted();

  // A free name in the aside folder for an installed file that a running program holds.
  std::string AsideName();

  // Puts the kept versions back and removes the added files and the folders made for them (when
  // empty). The journal is discarded once everything is back; otherwise it stays, so that the
  // next run tries again.
  RollbackOutcome RollBack();
  // Deletes the journal and its kept versions.
  void Discard();
  // Deletes the files renamed aside by earlier runs; one still held is left to the system to
  // delete at the next restart.
  void RemoveSetAside();

  const std::string& Folder() const { return folder_; }

  // Called between the journal's steps that may each take a while (a kept version's copy, block by
  // block; each file's flush; each file put back), so that a window lets its messages through.
  void KeepResponsive(std::function<void()> between_steps) { between_steps_ = std::move(between_steps); }
  // The kept versions the sealed journal on disk names, in its order: the installed file's full
  // path and the kept version's.
  std::vector<std::pair<std::string, std::string>> KeptVersions() const;

 private:
  struct JournalEntry {
    char kind;              // 'K' kept version, 'N' new file, 'D' folder made
    std::string relative;   // below the program folder
    std::string kept_name;  // the kept version's name, for 'K'
  };
  struct ReadBack {
    std::vector<JournalEntry> entries;
    JournalState state = JournalState::kNone;
  };
  ReadBack ReadRecord() const;
  void AppendLines(const std::string& sLinhas);
  std::string RelativePath(const std::string& sCaminho) const;

  std::string program_folder_;
  std::string folder_;        // _UPDJRN + delimiter
  std::string record_path_;   // the record's file
  std::string kept_folder_;   // kept versions' folder + delimiter
  std::string aside_folder_;  // aside folder + delimiter
  std::vector<JournalEntry> entries_;
  std::vector<std::string> copies_to_flush_;  // kept versions written as copies, to flush
  std::vector<std::string> made_folders_;     // folders recorded as made, full paths
  std::set<std::string> recorded_;            // destinations recorded, upper-cased: each is kept once
  int next_number_ = 0;
  std::function<void()> between_steps_;
  void BetweenSteps() const {
    if (between_steps_) between_steps_();
  }
};

}  // namespace engine
